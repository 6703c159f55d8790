#include "vorlanelasers/laser_components/laser_component.h"

#include "vorlanelasers/laser.h"

namespace vorlanelasers {

LaserComponent::LaserComponent(Laser& laser) : comm_(laser.comm()) {}

LaserComponent::~LaserComponent() = default;

}  // namespace vorlanelasers
