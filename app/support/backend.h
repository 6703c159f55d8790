#pragma once

#include <memory>

namespace vorlanelasers {
class Laser;
}

// The application-wide laser handle: empty, or the one connected Laser.
// The connection worker publishes a new laser from its thread; the GUI thread reads it.
// Publishing and reading are atomic, so a read at the same moment sees empty or the laser.
namespace backend {

// The laser, or nullptr when none is connected. GUI code keeps the returned pointer only for
// the duration of one handler.
std::shared_ptr<vorlanelasers::Laser> laser();
bool has_laser();
// Fill the handle (connection worker) or replace its content.
void set_laser(std::shared_ptr<vorlanelasers::Laser> laser);
// Empty the handle; the laser and its link are destroyed once no handler holds it any more.
void reset_laser();

}  // namespace backend
