#pragma once

// Fixed constants of the application frame and its tabs.
namespace constants_gui {

inline constexpr int WINDOW_WIDTH = 1340;
inline constexpr int WINDOW_HEIGHT = 600;
// The smallest the operator can make the window: it then fits a 1280 x 720 screen (a 1920 x
// 1080 one at 150 % scale) with its frame and task bar; the content scrolls inside.
inline constexpr int MIN_WINDOW_WIDTH = 960;
inline constexpr int MIN_WINDOW_HEIGHT = 540;
inline constexpr const char* WINDOW_TITLE = "Vorlane Laser Controller";

// Step-size box of the Tune tab's relative stepping (nm).
inline constexpr double MIN_WAVELENGTH_STEPSIZE = 1e-05;
inline constexpr double MAX_WAVELENGTH_STEPSIZE = 100.0;
inline constexpr int DECIMAL_PRECISION = 6;

// Largest number of sweeps the board's cycler counts.
inline constexpr int MAX_SWEEP_COUNT = 65535;

inline constexpr const char* ORGANIZATION_NAME = "Vorlane Lasers";

// Set on the application object before any window exists. The 32 px floor goes to the controls
// the operator reads and clicks only: on a container (page, group, frame, the window itself) a
// style-sheet minimum replaces what its layout needs, and the layout then squeezes the content.
// VL_GaugeLabel are the ruler labels of the value controls: the tune kit's global class and the
// manual kit's manual::VL_GaugeLabel (Qt style sheets write the namespace separator as "--");
// they size themselves from their small font. ManualSlider frames the manual controls.
inline constexpr const char* STYLE_SHEET =
    "QMainWindow { width: 1340; height: 600; }\n"
    "QWidget { font-size: 14pt; }\n"
    "QLabel, QAbstractButton, QLineEdit, QComboBox, QAbstractSpinBox, QProgressBar { min-height: 32px }\n"
    "VL_GaugeLabel, manual--VL_GaugeLabel { font-size: 8pt; min-height: 0px; }\n"
    "ManualSlider { border: 1px solid rgb(95, 95, 95); border-radius: 4px; }\n";

}  // namespace constants_gui
