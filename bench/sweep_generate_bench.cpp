// "Generate" on the Sweep tab for spans of 10 000 to 1 000 000 rows: the tab asks the laser's
// sweep mode for the points of the span and lists them, and the list is then drawn once, as the
// first paint after the click draws it. The laser runs on the in-process virtual board with a
// generated TALVEN table whose span is the whole table. Runs offscreen:
//   QT_QPA_PLATFORM=offscreen <dir>/bench/sweep_generate_bench
// Counters: rows listed; how much the resident memory grew from before the first Generate to
// after the last (each Generate replaces the previous listing, so this is what one listing
// keeps); and the peak of the resident memory during the runs above that starting point.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QPixmap>
#include <benchmark/benchmark.h>

#include "support/backend.h"
#include "tabs/sweep/sweep_widget.h"
#include "vorlane_board/cycler_table.h"
#include "vorlane_board/in_process_port.h"
#include "vorlane_board/virtual_board.h"
#include "vorlanelasers/calibration/structs.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/laser.h"

namespace {

using namespace std::chrono_literals;

// A TALVEN table of `rows` rows from 1570 nm downwards, 0.00001 nm apart, no mode hops.
std::shared_ptr<const vorlanelasers::Calibration> talven_table(int rows) {
    using namespace vorlanelasers;
    std::vector<CalibrationEntry> entries;
    entries.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        entries.emplace_back(std::round(157000000.0 - i) / 100000.0, 1.0, 3.0, 2.0, 0.5, 1, false, i);
    }
    TuneSettings tune{{250.0, 24.5}, {30.0, 0.0}, {0.0}, TuneMethod::FILE};
    SweepSettings sweep{{260.0, 24.5}, 200};
    return std::make_shared<const Calibration>(std::move(entries), tune, sweep, std::nullopt, "TALVEN");
}

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), 0 where it cannot be read.
long status_kib(const char* key) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, key, std::strlen(key)) == 0) {
            kib = std::strtol(line + std::strlen(key), nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

// Starts the peak ("VmHWM:") afresh from the present resident size (Linux 4.0 and later).
void reset_peak() {
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// The tab's list of wavelengths, found by its accessible name.
QWidget* wavelength_list(const SweepWidget& tab) {
    for (QWidget* child : tab.findChildren<QWidget*>()) {
        if (child->accessibleName() == QStringLiteral("Sweep wavelengths")) return child;
    }
    return nullptr;
}

void BM_GenerateAndShow(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const auto calibration = talven_table(rows);
    vorlane_board::BoardConfig config;
    config.cycler_table = vorlane_board::cycler_table_from(*calibration);
    auto board = std::make_shared<vorlane_board::VirtualBoard>(std::move(config));
    auto comm = std::make_unique<vorlanelasers::Communication>(
        "virtual", std::make_unique<vorlane_board::InProcessPort>(board), 1000ms);
    auto laser = std::make_shared<vorlanelasers::Laser>(std::move(comm));
    laser->calibrate(calibration);
    backend::set_laser(laser);

    {
        SweepWidget tab;
        tab.resize(1340, 600);
        tab.on_create();
        tab.on_activate();
        tab.show();
        QApplication::processEvents();
        QWidget* list = wavelength_list(tab);
        // A skipped benchmark runs no iteration.
        if (list == nullptr) state.SkipWithError("no list of wavelengths");
        const long before = status_kib("VmRSS:");
        reset_peak();

        for (auto _ : state) {
            tab.generate_wavelengths();
            // Lays out and paints what the list shows, as the paint after the click does.
            QPixmap shown = list->grab();
            benchmark::DoNotOptimize(shown);
        }
        state.counters["rows"] = static_cast<double>(rows);
        state.counters["rss_growth_MiB"] = static_cast<double>(status_kib("VmRSS:") - before) / 1024.0;
        state.counters["peak_growth_MiB"] = static_cast<double>(status_kib("VmHWM:") - before) / 1024.0;
        tab.on_deactivate();
    }
    backend::reset_laser();
}
BENCHMARK(BM_GenerateAndShow)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
