/*
 * Built-in values for the tune and sweep settings, declared inline so every including source
 * shares one object.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorlanelasers/calibration/structs.h"

namespace vorlanelasers::Defaults {

inline const std::string LASER_MODEL = "KORRIN";
inline const std::optional<std::string> SERIAL_NUMBER = std::nullopt;
inline constexpr double TUNE_CURRENT = 280.0;
inline constexpr double TUNE_TEC_TEMP = 25.0;
inline const std::vector<double> TUNE_ANTI_HYST_VOLTAGES = {35.0, 0.0};
// A single interval covers both steps above: 10 ms after the 35 V² step, 0 after the last.
inline const std::vector<double> TUNE_ANTI_HYST_TIMES = {10.0};
inline constexpr TuneMethod TUNE_METHOD = TuneMethod::FILE;
inline constexpr double SWEEP_CURRENT = 280.0;
inline constexpr double SWEEP_TEC_TEMP = 25.0;
inline constexpr int INTERVAL = 100;

}  // namespace vorlanelasers::Defaults
