// The Python module `vorlanelasers`: the driver library's laser, components, modes and
// calibration with Python names. Every call that talks to the board runs through call()
// (bridge.h): without the GIL, one at a time per laser, Ctrl-C raised afterwards.

#include <filesystem>
#include <optional>
#include <utility>

#include <QCoreApplication>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "bridge.h"
#include "vorlanelasers/calibration/calibration_parsing.h"
#include "vorlanelasers/calibration/structs.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/laser_components/diode.h"
#include "vorlanelasers/laser_components/heaters/heaters.h"
#include "vorlanelasers/laser_components/heaters/phase_section.h"
#include "vorlanelasers/laser_components/tec.h"
#include "vorlanelasers/modes/manual_mode.h"
#include "vorlanelasers/modes/sweep_mode.h"
#include "vorlanelasers/modes/tune_mode.h"

namespace vorlanelasers::python {
namespace {

using Handle = std::shared_ptr<LaserHandle>;
using CalibrationPtr = std::shared_ptr<Calibration>;

// Each view finds its part of the laser anew on every call, so it never outlives it.
struct View {
    // Shared ownership keeps the LaserHandle alive, not the Laser in it: close() takes the Laser
    // out, and every view sharing the handle then sees that it is gone.
    Handle handle;
};
// Empty types that differ only by name, so that pybind11 can register each as a Python class of
// its own. They are aggregates with a base, hence the double braces where one is made:
// TecView{{h}}.
struct TecView : View {};
struct DiodeView : View {};
struct ManualView : View {};
struct TuneView : View {};
struct SweepView : View {};
// Made as HeaterView{{handle}, channel}: the inner braces fill the View base, the second value the
// channel. The view stores no Heater; heater_of() looks it up on each access.
struct HeaterView : View {
    HeaterChannel channel;
};

// The reference points into the laser, so callers use it inside the function they pass to call(),
// while the lock is held. The switch has no default, which lets compiler warnings point out an
// enumerator without a case; such a value would end up at the tunable coupler.
Heater& heater_of(Laser& laser, HeaterChannel channel) {
    ManualMode* manual = laser.manual_mode();
    switch (channel) {
    case HeaterChannel::PHASE_SECTION: return manual->phase_section();
    case HeaterChannel::RING_SMALL: return manual->small_ring();
    case HeaterChannel::RING_LARGE: return manual->large_ring();
    case HeaterChannel::TUNABLE_COUPLER: break;
    }
    return manual->tunable_coupler();
}

// These strings are part of the Python interface: define_modes() registers the ManualMode
// properties under them, and Heater.name and the repr show them. Changing one renames an attribute
// that user code relies on.
const char* heater_name(HeaterChannel channel) {
    switch (channel) {
    case HeaterChannel::PHASE_SECTION: return "phase_section";
    case HeaterChannel::RING_SMALL: return "small_ring";
    case HeaterChannel::RING_LARGE: return "large_ring";
    case HeaterChannel::TUNABLE_COUPLER: break;
    }
    return "tunable_coupler";
}

HeaterChannel channel_from(int number) {
    // Checked before the cast, because heater_of() and heater_name() treat a value they don't know
    // as the tunable coupler. With the check, -1 and 4 raise an error instead of addressing that
    // heater.
    if (number < 0 || number > 3) {
        throw InvalidArgumentError("Heater channel " + std::to_string(number) + " not valid: must be 0 to 3.");
    }
    return static_cast<HeaterChannel>(number);
}

// The entries of a calibration as a read-only sequence that keeps the calibration alive.
struct Entries {
    // A share of the table, so rows handed to Python stay valid when the Calibration object they
    // came from has been dropped there.
    CalibrationPtr calibration;
    const CalibrationEntry& at(py::ssize_t index) const {
        // Signed, so that the comparisons with a negative index below work; against an unsigned
        // size, -1 would turn into a huge number.
        const auto size = static_cast<py::ssize_t>(calibration->size());
        // Python's counting from the end. With 5 rows, -1 becomes 4 and -5 becomes 0, while -6
        // becomes -1 and is rejected by the next line, as is 5.
        if (index < 0) index += size;
        if (index < 0 || index >= size) throw py::index_error("calibration entry index out of range");
        // A reference into the table, not a copy. The reference_internal policy on __getitem__
        // makes the returned row keep this Entries object alive, and that in turn holds the
        // calibration.
        return calibration->entries()[static_cast<std::size_t>(index)];
    }
};

// Goes through call_free() because no laser, and so no lock, is involved: other Python threads run
// while the file is parsed. Capturing path by reference is fine, since the lambda has finished
// before call_free() returns.
CalibrationPtr load(const std::filesystem::path& path) {
    return call_free([&] { return std::make_shared<Calibration>(load_calibration(path)); });
}

// The serial port needs Qt's application object on the main thread. A program that has one of
// its own (a Qt GUI) keeps it; otherwise one is made on the first connection from the main thread.
void ensure_application() {
    // Qt allows one application object per process. This check leaves a host program's object
    // alone and also ends every call after the one that made ours.
    if (QCoreApplication::instance()) return;
    auto threading = py::module_::import("threading");
    // Off the main thread nothing is created and connect() carries on without an application
    // object from here. The test asks Python which thread is the main one, so the GIL must be
    // held.
    if (!threading.attr("current_thread")().is(threading.attr("main_thread")())) return;
    // Static because QCoreApplication takes argc by reference and keeps using argc and argv for as
    // long as it exists; locals would be gone when this function returns.
    static int argc = 1;
    static char name[] = "vorlanelasers";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // lives as long as the process
}

// Connects; the link's signal handlers are chained with the interpreter's (see bridge.h).
Handle connect(const std::string& port, const std::optional<std::filesystem::path>& calibration) {
    // Has to come before the GIL is released below, as it calls into Python's threading module.
    ensure_application();
    auto handle = std::make_shared<LaserHandle>();
    handle->port = port;
    // Must exist before the Laser is constructed, because it is connecting that replaces the
    // signal handlers. finish() further down belongs to this object and has to run whether or not
    // connecting worked.
    SignalChainGuard guard;
    // Holds an error from connecting until the GIL is back, so that the signal handlers are
    // restored and the log records delivered before it is raised.
    std::exception_ptr failure;
    sync_log_level();
    {
        // Follows the pattern of call(), but without the lock: the handle is still local to this
        // function, so no other thread can reach it. call() itself can't be used, as it passes on
        // a Laser that does not exist yet.
        py::gil_scoped_release nogil;
        try {
            handle->laser = std::make_unique<Laser>(port, calibration);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Comes before the signal check, so that a Ctrl-C during connecting can reach the interpreter
    // and be raised there.
    guard.finish();
    drain_log_records();
    // Checked ahead of the stored failure, so KeyboardInterrupt wins over the error that the
    // interrupted connection produced. If connecting had succeeded, the throw drops the only
    // handle and the new Laser is destroyed with it.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (failure) std::rethrow_exception(failure);
    return handle;
}

// Used by both Laser.close() and __exit__, so closing inside a with block and then leaving the
// block is fine: the second call returns at the first line.
void close(const Handle& handle) {
    if (!handle->laser) return;
    call(handle, [&](Laser& laser) {
        // The laser goes away even when a step of the close sequence failed; the failure is
        // raised after that.
        std::unique_ptr<Laser> owned = std::move(handle->laser);
        // The laser reference is still good here: moving the unique_ptr changes the owner, not the
        // object's address. The object is destroyed when the lambda ends, by return or by
        // exception, with the lock still held and the GIL released. An exception is stored by
        // call() and raised from there.
        laser.comm().close_connection();
    });
}

void define_calibration(py::module_& m) {
    py::enum_<TuneMethod>(m, "TuneMethod", "How the tune mode sets a table row.")
        .value("FILE", TuneMethod::FILE)
        .value("CYCLER", TuneMethod::CYCLER);

    // No constructor is registered, so Python gets rows only from a loaded calibration. Rows are
    // handed out by reference, which is why each member is exposed read-only: a writable one would
    // change the table shared with the laser.
    py::class_<CalibrationEntry>(m, "CalibrationEntry", "One row of a calibration table (read-only).")
        .def_readonly("wavelength", &CalibrationEntry::wavelength, "Wavelength, nm.")
        .def_readonly("phase_section", &CalibrationEntry::phase_section)
        .def_readonly("large_ring", &CalibrationEntry::large_ring)
        .def_readonly("small_ring", &CalibrationEntry::small_ring)
        .def_readonly("coupler", &CalibrationEntry::coupler)
        .def_property_readonly("mode_index", &CalibrationEntry::mode_index)
        .def_property_readonly("mode_hop_flag", [](const CalibrationEntry& e) { return static_cast<bool>(e.mode_hop_flag); })
        .def_readonly("cycler_index", &CalibrationEntry::cycler_index, "0-based row position.")
        .def("__repr__", [](const CalibrationEntry& e) {
            return py::str("CalibrationEntry(wavelength={!r}, cycler_index={})").format(e.wavelength, e.cycler_index);
        });

    // Indexing takes integers only; a slice doesn't convert to the index type and gives a
    // TypeError. The iterator walks the table through plain C++ iterators, so keep_alive<0, 1>
    // ties this object, and with it the calibration, to the iterator's lifetime.
    py::class_<Entries>(m, "CalibrationEntries", "The rows of a calibration, in file order (read-only).")
        .def("__len__", [](const Entries& e) { return e.calibration->size(); })
        .def("__getitem__", &Entries::at, py::return_value_policy::reference_internal)
        .def(
            "__iter__",
            [](const Entries& e) { return py::make_iterator(e.calibration->begin(), e.calibration->end()); },
            py::keep_alive<0, 1>());
    // Makes isinstance(entries, Sequence) true. Registering adds no methods, so index(), count()
    // and the other mixins of a real subclass are not there.
    py::module_::import("collections.abc").attr("Sequence").attr("register")(m.attr("CalibrationEntries"));

    // The shared_ptr holder lets Python, the entries sequence and the laser own one table
    // together. The row from lookup() is a reference into it and keeps the Calibration object
    // alive. The overload_cast picks the contains() that takes a wavelength, so `1550.0 in
    // calibration` asks for a wavelength, not a row.
    py::class_<Calibration, CalibrationPtr>(m, "Calibration", "A loaded calibration table (read-only).")
        .def_property_readonly("model", &Calibration::model)
        .def_property_readonly("serial_number", &Calibration::serial_number)
        .def_property_readonly("min_wl", &Calibration::min_wl)
        .def_property_readonly("max_wl", &Calibration::max_wl)
        .def_property_readonly("precision", &Calibration::precision)
        .def_property_readonly("step_size", &Calibration::step_size)
        .def_property_readonly("tune_method", [](const Calibration& c) { return c.tune_settings().method; })
        .def_property_readonly("entries", [](const CalibrationPtr& c) { return Entries{c}; })
        .def("__len__", &Calibration::size)
        .def("__contains__", py::overload_cast<double>(&Calibration::contains, py::const_))
        .def("lookup", &Calibration::lookup, py::arg("wavelength"), py::return_value_policy::reference_internal,
             "The closest ordinary row; NotFoundError outside [min_wl, max_wl].")
        .def("__repr__", [](const Calibration& c) {
            return py::str("<Calibration {} {} rows {}..{} nm>").format(c.model(), c.size(), c.min_wl(), c.max_wl());
        });

    m.def("load_calibration", &load, py::arg("path"), "Reads a calibration file.");
}

template <typename T>
using Getter = std::function<T(Laser&)>;

// A read-only property that asks the laser through call().
template <typename Class, typename Fn>
void read(py::class_<Class>& cls, const char* name, Fn fn, const char* doc = "") {
    // fn is copied into the property, which outlives the define function that passed it. It has to
    // return a value, as call() stores the result in a std::optional; a lambda without a declared
    // return type does so even if the library's getter returns a reference.
    cls.def_property_readonly(
        name, [fn](const Class& v) { return call(v.handle, fn); }, doc);
}

// A separate overload because Laser is registered with a shared_ptr holder, which the template
// above doesn't match, and because here the object itself is the handle that call() needs.
template <typename Fn>
void read(py::class_<LaserHandle, Handle>& cls, const char* name, Fn fn, const char* doc = "") {
    cls.def_property_readonly(
        name, [fn](const Handle& h) { return call(h, fn); }, doc);
}

void define_components(py::module_& m) {
    py::class_<TecView> tec(m, "TEC", "Temperature control of the laser chip.");
    // The pattern for writable properties throughout: getter and setter each make their own
    // call(), so the lock is released between them. A read followed by a write from Python, as in
    // `tec.target += 1`, is therefore two calls, and another thread may get in between.
    tec.def_property(
        "target", [](const TecView& v) { return call(v.handle, [](Laser& l) { return l.tec().target(); }); },
        [](const TecView& v, double t) { call(v.handle, [t](Laser& l) { l.tec().set_target(t); }); },
        "Target temperature, °C.");
    read(tec, "temperature", [](Laser& l) { return l.tec().temp(); }, "Measured temperature, °C.");
    read(tec, "current", [](Laser& l) { return l.tec().current(); });
    read(tec, "current_limit", [](Laser& l) { return l.tec().current_limit(); });
    read(tec, "min", [](Laser& l) { return l.tec().min_value(); });
    read(tec, "max", [](Laser& l) { return l.tec().max_value(); });
    read(tec, "unit", [](Laser& l) { return l.tec().unit(); });

    py::class_<DiodeView> diode(m, "Diode", "Drive current of the optical amplifier.");
    diode.def_property(
        "current", [](const DiodeView& v) { return call(v.handle, [](Laser& l) { return l.diode().current(); }); },
        [](const DiodeView& v, double c) { call(v.handle, [c](Laser& l) { l.diode().set_current(c); }); },
        "Current, mA.");
    // The state of the diode alone. Laser.is_on reads and sets the system state, which is a
    // different switch in the library.
    diode.def_property(
        "is_on", [](const DiodeView& v) { return call(v.handle, [](Laser& l) { return l.diode().state(); }); },
        [](const DiodeView& v, bool on) { call(v.handle, [on](Laser& l) { l.diode().set_state(on); }); });
    read(diode, "min", [](Laser& l) { return l.diode().min_value(); });
    read(diode, "max", [](Laser& l) { return l.diode().max_value(); });
    read(diode, "unit", [](Laser& l) { return l.diode().unit(); });

    // The values convert to int in Python, which is how ManualMode.heater() and set_driver_value()
    // accept a HeaterChannel for their int parameter.
    py::enum_<HeaterChannel>(m, "HeaterChannel", "Heater channel numbers of the driver board.")
        .value("PHASE_SECTION", HeaterChannel::PHASE_SECTION)
        .value("RING_SMALL", HeaterChannel::RING_SMALL)
        .value("RING_LARGE", HeaterChannel::RING_LARGE)
        .value("TUNABLE_COUPLER", HeaterChannel::TUNABLE_COUPLER);

    py::class_<HeaterView> heater(m, "Heater", "A heater on the chip, on one channel of the driver board.");
    // The channel is copied into the inner lambda, since that one receives just the Laser and
    // knows nothing of the view.
    heater.def_property(
        "value",
        [](const HeaterView& v) { return call(v.handle, [c = v.channel](Laser& l) { return heater_of(l, c).value(); }); },
        [](const HeaterView& v, double x) {
            call(v.handle, [c = v.channel, x](Laser& l) { heater_of(l, c).set_value(x); });
        });
    // Channel and name come from the view itself, without a call(), so they can be read during
    // another thread's blocking call and after close().
    heater.def_property_readonly("channel", [](const HeaterView& v) { return v.channel; });
    heater.def_property_readonly("name", [](const HeaterView& v) { return heater_name(v.channel); });
    // min, max and unit are written out because read() passes its function nothing but the Laser,
    // and these also need the view's channel.
    heater.def_property_readonly("min", [](const HeaterView& v) {
        return call(v.handle, [c = v.channel](Laser& l) { return heater_of(l, c).min_value(); });
    });
    heater.def_property_readonly("max", [](const HeaterView& v) {
        return call(v.handle, [c = v.channel](Laser& l) { return heater_of(l, c).max_value(); });
    });
    heater.def_property_readonly("unit", [](const HeaterView& v) {
        return call(v.handle, [c = v.channel](Laser& l) { return heater_of(l, c).unit(); });
    });
    heater.def_property(
        "anti_hyst",
        [](const HeaterView& v) {
            return call(v.handle, [c = v.channel](Laser& l) {
                // For the other three heaters the comparison already gives False and the manual
                // mode isn't touched. The test still runs inside call(), so it takes the laser's
                // lock like any other access.
                return c == HeaterChannel::PHASE_SECTION && l.manual_mode()->phase_section().anti_hyst();
            });
        },
        [](const HeaterView& v, bool on) {
            call(v.handle, [c = v.channel, on](Laser& l) {
                // Refuses True and False alike: `small_ring.anti_hyst = False` raises too,
                // although reading it gives False. Thrown inside call(), the error is stored and
                // raised once the GIL is back.
                if (c != HeaterChannel::PHASE_SECTION) {
                    throw InvalidArgumentError("Only the phase section has an anti-hysteresis ramp.");
                }
                l.manual_mode()->phase_section().set_anti_hyst(on);
            });
        },
        "Phase section only: whether writing the value runs the anti-hysteresis ramp.");
    heater.def("__repr__", [](const HeaterView& v) { return py::str("<Heater {}>").format(heater_name(v.channel)); });
}

void define_modes(py::module_& m) {
    py::enum_<LaserMode>(m, "Mode", "Operating modes of the laser.")
        .value("MANUAL", LaserMode::MANUAL)
        .value("TUNE", LaserMode::TUNE)
        .value("SWEEP", LaserMode::SWEEP);

    py::class_<ManualView> manual(m, "ManualMode", "Direct access to the four heaters.");
    // One property per heater, named by heater_name(). c is captured by value, as the loop
    // variable is gone when Python reads the property. Making the view doesn't contact the laser;
    // that happens when one of its values is used.
    for (HeaterChannel c : {HeaterChannel::PHASE_SECTION, HeaterChannel::RING_LARGE, HeaterChannel::RING_SMALL,
                            HeaterChannel::TUNABLE_COUPLER}) {
        manual.def_property_readonly(heater_name(c), [c](const ManualView& v) { return HeaterView{{v.handle}, c}; });
    }
    manual.def_property_readonly(
        "heaters",
        [](const ManualView& v) {
            // The large ring comes before the small one here, while HeaterChannel lists them the
            // other way round. Use heater(channel) to pick by channel rather than an index into
            // this tuple.
            return py::make_tuple(HeaterView{{v.handle}, HeaterChannel::PHASE_SECTION},
                                  HeaterView{{v.handle}, HeaterChannel::RING_LARGE},
                                  HeaterView{{v.handle}, HeaterChannel::RING_SMALL},
                                  HeaterView{{v.handle}, HeaterChannel::TUNABLE_COUPLER});
        },
        "Phase section, large ring, small ring, tunable coupler.");
    // channel_from() runs before any laser access, so a wrong number is reported at once, without
    // waiting for the lock.
    manual.def(
        "heater", [](const ManualView& v, int channel) { return HeaterView{{v.handle}, channel_from(channel)}; },
        py::arg("channel"), "The heater on a board channel (0 to 3 or a HeaterChannel).");
    manual.def(
        "set_driver_value",
        [](const ManualView& v, int channel, double value) {
            // The channel doesn't pass through channel_from() here; both numbers go to the library
            // as given. Unlike the heater views, this goes through manual(), which raises
            // ModeError when the laser is in another mode.
            call(v.handle, [channel, value](Laser& l) { l.manual().set_driver_value(channel, value); });
        },
        py::arg("channel"), py::arg("value"), "Writes a channel directly, without a range check.");

    // Each access asks for l.tune() again instead of keeping a reference to the mode. A view kept
    // across a mode change therefore gets the ModeError of tune(), and works again once the laser
    // is back in tune mode.
    py::class_<TuneView> tune(m, "TuneMode", "Sets the laser to wavelengths of its calibration table.");
    tune.def_property(
        "wavelength", [](const TuneView& v) { return call(v.handle, [](Laser& l) { return l.tune().wavelength(); }); },
        [](const TuneView& v, double wl) { call(v.handle, [wl](Laser& l) { l.tune().set_wavelength(wl); }); },
        "The table wavelength last applied, nm; writing applies the closest row.");
    tune.def(
        "set_wl_relative",
        [](const TuneView& v, double delta) {
            return call(v.handle, [delta](Laser& l) { return l.tune().set_wl_relative(delta); });
        },
        py::arg("delta"), "Moves by delta nm (at least to the neighbouring row); returns the new wavelength.");
    tune.def_property(
        "anti_hyst", [](const TuneView& v) { return call(v.handle, [](Laser& l) { return l.tune().antihyst(); }); },
        [](const TuneView& v, bool on) { call(v.handle, [on](Laser& l) { l.tune().set_antihyst(on); }); },
        "Whether moves run the anti-hysteresis ramp.");
    tune.def_property(
        "auto_trigger", [](const TuneView& v) { return call(v.handle, [](Laser& l) { return l.tune().autoTrig(); }); },
        [](const TuneView& v, bool on) { call(v.handle, [on](Laser& l) { l.tune().set_autoTrig(on); }); },
        "Whether a trigger pulse follows each move.");
    read(tune, "method", [](Laser& l) { return l.tune().calibration()->tune_settings().method; });
    read(tune, "min_wavelength", [](Laser& l) { return l.tune().min_wavelength(); });
    read(tune, "max_wavelength", [](Laser& l) { return l.tune().max_wavelength(); });
    read(tune, "step_size", [](Laser& l) { return l.tune().step_size(); });

    py::class_<SweepView> sweep(m, "SweepMode", "Wavelength sweeps run by the driver board's cycler.");
    // Start and end travel as one pair, so both ends change in a single call under one lock, and
    // no other thread sees a span with only one end updated.
    sweep.def_property(
        "range", [](const SweepView& v) { return call(v.handle, [](Laser& l) { return l.sweep().range(); }); },
        [](const SweepView& v, std::pair<double, double> r) { call(v.handle, [r](Laser& l) { l.sweep().set_range(r); }); },
        "(start, end) wavelengths of the span, nm; start is the longer one.");
    // None and 0 mean different things, hence the optional: start() repeats the last count set,
    // start(0) runs until stopped, and start(3) makes three passes.
    sweep.def(
        "start",
        [](const SweepView& v, std::optional<int> count) { call(v.handle, [count](Laser& l) { l.sweep().start(count); }); },
        py::arg("count") = py::none(), "Starts sweeping; count passes (0: until stopped), or the last count set.");
    // Takes the laser's lock like the rest, so a stop from another thread waits until the call in
    // progress has returned.
    sweep.def("stop", [](const SweepView& v) { call(v.handle, [](Laser& l) { l.sweep().stop(); }); });
    sweep.def("resume", [](const SweepView& v) { call(v.handle, [](Laser& l) { l.sweep().resume(); }); });
    read(sweep, "running", [](Laser& l) { return l.sweep().cycler_running(); });
    read(sweep, "wavelength", [](Laser& l) { return l.sweep().wavelength(); }, "Wavelength of the current row, nm.");
    // The parameter is an int, so a Python float such as 100.0 is refused with a TypeError rather
    // than rounded.
    sweep.def_property(
        "interval", [](const SweepView& v) { return call(v.handle, [](Laser& l) { return l.sweep().interval(); }); },
        [](const SweepView& v, int us) { call(v.handle, [us](Laser& l) { l.sweep().set_interval(us); }); },
        "Dwell per row, µs (20 to 50000).");
    sweep.def_property(
        "count", [](const SweepView& v) { return call(v.handle, [](Laser& l) { return l.sweep().number_sweeps(); }); },
        [](const SweepView& v, int n) { call(v.handle, [n](Laser& l) { l.sweep().set_number_sweeps(n); }); },
        "Passes for the next start; 0 sweeps until stopped.");
    read(sweep, "total_time", [](Laser& l) { return l.sweep().get_total_time(); }, "µs; 0.0 when sweeping until stopped.");
    read(sweep, "points", [](Laser& l) { return l.sweep().get_points(); });
}

void define_laser(py::module_& m) {
    // With Handle as the holder, the Python object and the views made from it share one
    // LaserHandle. A view can outlive the Python Laser object, and the connection then stays open
    // until the last view goes or close() is called.
    py::class_<LaserHandle, Handle> laser(m, "Laser",
                                          "A connected laser. A context manager: leaving the block closes it.");
    // connect() serves as the constructor: when it throws, no Python object comes into being, so
    // there is nothing to close.
    laser.def(py::init(&connect), py::arg("port"), py::arg("calibration") = py::none(),
              "Connects on the serial port (rate handshake, identity, limits), optionally loading a "
              "calibration file.");
    laser.def("close", &close, "Runs the close sequence (cycler stopped, system off, start-up rate) and "
                               "releases the port. Does nothing when already closed.");
    laser.def("__enter__", [](const Handle& h) { return h; });
    // Returning false lets an exception from the with block carry on after closing. The exception
    // details Python passes in are ignored, since the laser is closed either way.
    laser.def("__exit__", [](const Handle& h, const py::args&) {
        close(h);
        return false;
    });
    // closed and port read the handle directly instead of going through call(), so they also
    // answer when the laser has been closed.
    laser.def_property_readonly("closed", [](const LaserHandle& h) { return !h.laser; });
    laser.def_property_readonly("port", [](const LaserHandle& h) { return h.port; });
    read(laser, "model", [](Laser& l) { return l.model(); }, "Model of the loaded calibration (\"Unknown\" before).");
    read(laser, "serial_number", [](Laser& l) { return l.srn(); });
    laser.def("query", [](const Handle& h, const std::string& command) {
        // Capturing the command by reference is fine because call() doesn't return before the
        // lambda has run; the same holds for the other reference captures in this class.
        return call(h, [&command](Laser& l) { return l.comm().query(command); });
    }, py::arg("command"), "Sends one command and returns the value of its reply.");
    laser.def("turn_on", [](const Handle& h) { call(h, [](Laser& l) { l.turn_on(); }); });
    laser.def("turn_off", [](const Handle& h) { call(h, [](Laser& l) { l.turn_off(); }); });
    laser.def_property(
        "is_on", [](const Handle& h) { return call(h, [](Laser& l) { return l.system_state(); }); },
        [](const Handle& h, bool on) { call(h, [on](Laser& l) { l.set_system_state(on); }); });
    laser.def("trigger_pulse", [](const Handle& h) { call(h, [](Laser& l) { l.trigger_pulse(); }); });
    laser.def_property(
        "mode", [](const Handle& h) { return call(h, [](Laser& l) { return l.mode(); }); },
        [](const Handle& h, const py::object& mode) {
            // Both casts read Python objects and so need the GIL; they are done before call()
            // releases it. A value that is neither a str nor a Mode fails at the cast below,
            // before the laser is touched.
            if (py::isinstance<py::str>(mode)) {
                const auto text = mode.cast<std::string>();
                call(h, [&text](Laser& l) { l.set_mode(text); });
            } else {
                const auto value = mode.cast<LaserMode>();
                call(h, [value](Laser& l) { l.set_mode(value); });
            }
        },
        "The current Mode; set a Mode or a mode name (\"manual\", \"tune\", \"sweep\").");
    // pybind11 tries overloads in the order of registration: a Calibration object matches this
    // one, a str or path-like falls through to the next. The table is shared with the laser, not
    // copied.
    laser.def("calibrate", [](const Handle& h, const CalibrationPtr& calibration) {
        call(h, [&calibration](Laser& l) { l.calibrate(std::shared_ptr<const Calibration>(calibration)); });
    }, py::arg("calibration"), "Uses the calibration (tune and sweep modes are built from it).");
    laser.def("calibrate", [](const Handle& h, const std::filesystem::path& path) {
        call(h, [&path](Laser& l) { l.calibrate(path); });
    }, py::arg("path"));
    laser.def_property_readonly("calibration", [](const Handle& h) -> std::optional<CalibrationPtr> {
        // Only the pointer is fetched under the lock. It shares ownership, so the table stays
        // valid in Python after the laser is given another calibration or closed.
        auto c = call(h, [](Laser& l) { return l.calibration(); });
        if (!c) return std::nullopt;
        // Shared read-only: the Python class offers no way to change it.
        return std::const_pointer_cast<Calibration>(c);
    });
    read(laser, "calibrated", [](Laser& l) { return l.calibrated(); });
    // The result of get() is dropped; the call is there to notice a closed laser now rather than
    // at the first use of the view. TEC and diode don't depend on the mode, so nothing more is
    // checked.
    laser.def_property_readonly("tec", [](const Handle& h) { h->get(); return TecView{{h}}; });
    laser.def_property_readonly("diode", [](const Handle& h) { h->get(); return DiodeView{{h}}; });
    // Calls manual() just for its mode check, under the lock, and drops the result. This covers
    // the moment of access; if the mode changes later, the view's own calls have to deal with it.
    laser.def_property_readonly("manual", [](const Handle& h) {
        call(h, [](Laser& l) { l.manual(); });
        return ManualView{{h}};
    }, "The manual mode; ModeError unless the laser is in it.");
    laser.def_property_readonly("tune", [](const Handle& h) {
        call(h, [](Laser& l) { l.tune(); });
        return TuneView{{h}};
    }, "The tune mode; ModeError unless the laser is in it.");
    laser.def_property_readonly("sweep", [](const Handle& h) {
        call(h, [](Laser& l) { l.sweep(); });
        return SweepView{{h}};
    }, "The sweep mode; ModeError unless the laser is in it.");
    // Uses nothing but the handle, so printing a laser neither waits for the lock nor sends
    // anything to the board.
    laser.def("__repr__", [](const LaserHandle& h) {
        return py::str("<Laser {} {}>").format(h.port, h.laser ? "open" : "closed");
    });
}

}  // namespace
}  // namespace vorlanelasers::python

// The name given here must match the name Python imports, as it becomes part of the init function
// that the interpreter looks up.
PYBIND11_MODULE(vorlanelasers, m) {
    using namespace vorlanelasers::python;
    m.doc() = "Driver for Vorlane wavelength-tunable lasers.";
    m.attr("__version__") = vorlanelasers::version();
    define_calibration(m);
    // Returns HeaterView objects whose class is registered further down in define_components().
    // That works because pybind11 looks up a returned type when the call is made, not when the
    // function is defined.
    define_modes(m);
    register_errors(m);
    install_log_bridge();
    define_components(m);
    define_laser(m);
    // Runs with the GIL held and outside call() and call_free(), as it needs no connected laser
    // and takes no lock.
    m.def("list_comports", [] { return vorlanelasers::list_comports(); },
          "Serial ports present, plus those named in VORLANE_EXTRA_PORTS.");
}
