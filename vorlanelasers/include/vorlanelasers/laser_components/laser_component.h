#pragma once

#include <string>
#include <string_view>

namespace vorlanelasers {

class Communication;
class LaserContext;

// An adjustable part of the laser. Limits and unit are read from the board once, when the
// component is built, and never refreshed; every value read is one query.
class LaserComponent {
public:
    virtual ~LaserComponent();

    LaserComponent(const LaserComponent&) = delete;
    LaserComponent& operator=(const LaserComponent&) = delete;

    virtual double value() = 0;
    double min_value() const { return min_; }
    double max_value() const { return max_; }
    const std::string& unit() const { return unit_; }

protected:
    explicit LaserComponent(LaserContext& laser);

    // Refuses a set-point outside [min, max] before anything is sent: logs and raises
    // "{what} {value} not valid: must be between {min} and {max} {unit}.".
    void check_range(double value, std::string_view what) const;

    // The laser's link; the laser owns it and outlives every component.
    Communication& comm_;
    double min_ = 0.0;
    double max_ = 0.0;
    std::string unit_;
};

}  // namespace vorlanelasers
