"""The module against the board simulator: connection, traffic, modes, errors, Ctrl-C, GIL, logs."""
import logging
import math
import os
import re
import signal
import subprocess
import sys
import threading
import time

import pytest
import vorlanelasers as vl
from conftest import SOURCE_DIR, TALVEN_TABLE, table_with

CLOSE_SEQUENCE = ["SYST:COMM:PFX 1", "DRV:CYC:ABRT", "SYST:STAT 0", "SYST:SER:BAUD 57600"]


def test_connects_reads_identity_and_closes_on_leaving_the_block(start_board):
    board = start_board("--serial-number", "VL-T-0042")
    with vl.Laser(board.port) as laser:
        assert laser.serial_number == "VL-T-0042"
        assert (laser.tec.min, laser.tec.max) == (15.0, 35.0)
        assert laser.diode.max == 300.0
        assert [h.name for h in laser.manual.heaters] == [
            "phase_section", "large_ring", "small_ring", "tunable_coupler"]
        assert laser.manual.heater(vl.HeaterChannel.RING_SMALL).max == 40.0
        assert laser.mode == vl.Mode.MANUAL
        assert not laser.is_on
        laser.turn_on()
        assert laser.is_on
    assert laser.closed
    trace = board.trace(CLOSE_SEQUENCE)
    assert trace[:3] == ["SYST:COMM:PFX 1", "SYST:SER:BAUD 460800", "*IDN?"]
    assert trace[-4:] == CLOSE_SEQUENCE


def test_tune_move_sends_the_row_then_the_ramp(board):
    calibration = vl.load_calibration(TALVEN_TABLE)
    row = calibration.lookup(1567.15)
    assert (row.wavelength, row.phase_section, row.large_ring) == (1567.15, 3.8793, 12.2205)
    with vl.Laser(board.port) as laser:
        laser.calibrate(calibration)
        laser.mode = "tune"
        before = len(board.trace())
        laser.tune.wavelength = 1567.151
        assert laser.tune.wavelength == 1567.15
        moved = board.trace()[before:]
    # Table columns, the update, then the phase read and the ramp sqrt(v^2 + s) for s = 30, 5, 0.
    ramp = [f"DRV:D 0 {math.sqrt(3.8793 ** 2 + s):.4f}" for s in (30.0, 5.0, 0.0)]
    assert moved == ["DRV:DP 0 3.8793", "DRV:DP 1 12.2205", "DRV:DP 2 5.3935", "DRV:DP 3 1.5714",
                     "DRV:U", "DRV:D? 0", *ramp]
    assert ramp == ["DRV:D 0 6.7119", "DRV:D 0 4.4776", "DRV:D 0 3.8793"]


def test_calibration_is_a_read_only_sequence():
    calibration = vl.load_calibration(TALVEN_TABLE)
    entries = calibration.entries
    assert len(entries) == len(calibration) > 100
    assert entries[0].wavelength == calibration.max_wl == 1567.2
    assert entries[-1].cycler_index == len(entries) - 1
    assert [e.wavelength for e in list(entries)[:2]] == [1567.2, 1567.19]
    with pytest.raises(IndexError):
        entries[len(entries)]
    with pytest.raises(AttributeError):
        entries[0].wavelength = 1.0
    assert (calibration.model, calibration.serial_number) == ("TALVEN", "VL-T-0042")


def test_sweep_starts_and_stops(board):
    with vl.Laser(board.port, TALVEN_TABLE) as laser:
        laser.mode = vl.Mode.SWEEP
        laser.sweep.start(3)
        assert board.trace()[-1] == "DRV:CYC:RUN 3"
        assert laser.sweep.running
        laser.sweep.stop()
        assert not laser.sweep.running
        assert board.trace()[-2:] == ["DRV:CYC:ABRT", "DRV:CYC:RUN?"]


def _unknown_command(laser):
    laser.query("FOO")


def _tune_in_manual(laser):
    laser.calibrate(vl.load_calibration(TALVEN_TABLE))
    laser.tune


def _target_out_of_range(laser):
    laser.tec.target = 99.0


def _non_ascii_command(laser):
    laser.query("SYST:STAT? \u00b5")


def _after_close(laser):
    laser.close()
    laser.query("SYST:STAT?")


def _wavelength_outside_table(laser):
    vl.load_calibration(TALVEN_TABLE).lookup(1600.0)


def _missing_file(laser):
    vl.load_calibration("/nonexistent/table.csv")


@pytest.mark.parametrize("action, kind, python_kind, text", [
    (_unknown_command, vl.LaserError, Exception, "LaserError E001: unknown command"),
    (_tune_in_manual, vl.ModeError, Exception, r"ModeError: .*current mode: MANUAL.*"),
    (_target_out_of_range, vl.InvalidArgumentError, ValueError, "Target temperature value 99.0 not valid: must be between 15.0 and 35.0 \u00b0C."),
    (_non_ascii_command, vl.EncodingError, ValueError, "Failed to encode command for device: .*"),
    (_after_close, vl.SerialLinkError, OSError, r"Port /dev/.* is not open"),
    (_wavelength_outside_table, vl.NotFoundError, LookupError, r"1600\.0"),
    (_missing_file, vl.FileError, OSError, r".*/nonexistent/table\.csv.*"),
])
def test_library_errors_arrive_as_python_exceptions(board, action, kind, python_kind, text):
    with vl.Laser(board.port) as laser:
        with pytest.raises(kind) as caught:
            action(laser)
    assert isinstance(caught.value, vl.VorlaneError)
    assert isinstance(caught.value, python_kind)
    assert re.fullmatch(text, str(caught.value))


def test_error_details_are_attributes(board):
    with vl.Laser(board.port) as laser:
        with pytest.raises(vl.LaserError) as laser_error:
            laser.query("FOO")
        laser.calibrate(vl.load_calibration(TALVEN_TABLE))
        with pytest.raises(vl.ModeError) as mode_error:
            laser.sweep
    assert (laser_error.value.code, laser_error.value.message) == ("E001", "unknown command")
    assert mode_error.value.current_mode == vl.Mode.MANUAL
    assert mode_error.value.desired_mode == vl.Mode.SWEEP


def test_calibration_and_foreign_device_errors(tmp_path, start_board):
    empty = tmp_path / "empty.csv"
    empty.write_text(TALVEN_TABLE.read_text().split("[look_up_table]")[0] + "[look_up_table]\n")
    with pytest.raises(vl.CalibrationError) as caught:
        vl.load_calibration(empty)
    assert str(caught.value) == caught.value.message == "Empty calibration received!"

    board = start_board("--identity", "Acme Photonics,OSC-1")
    with pytest.raises(vl.ForeignDeviceError, match="^Laser is not a Vorlane device$"):
        vl.Laser(board.port)
    assert board.trace(CLOSE_SEQUENCE)[-4:] == CLOSE_SEQUENCE


def test_ctrl_c_ends_a_long_ramp_pause_and_the_block_closes_the_laser(tmp_path, board):
    table = table_with(tmp_path, anti_hyst_interval="[20000.0]")
    laser = vl.Laser(board.port, table)
    laser.mode = vl.Mode.TUNE
    threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        with laser:
            laser.tune.wavelength = 1567.15
    # The first pause alone is 20 s; the signal ended it.
    assert time.monotonic() - started < 10.0
    assert laser.closed
    assert board.trace(CLOSE_SEQUENCE)[-5:] == ["DRV:D 0 6.7119", *CLOSE_SEQUENCE]


def test_ctrl_c_ends_a_reply_wait_at_once_and_the_block_closes_the_laser(start_board, caplog):
    board = start_board("--silent", "DRV:CYC:GW?")
    signalled = []

    def interrupt():
        signalled.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    with caplog.at_level(logging.ERROR, logger="vorlanelasers"):
        with pytest.raises(KeyboardInterrupt):
            with vl.Laser(board.port) as laser:
                threading.Timer(0.2, interrupt).start()
                try:
                    laser.query("DRV:CYC:GW? 0")  # the board never answers: a 1 s reply wait
                finally:
                    interrupted = time.monotonic()
    # The wait looks for a signal every 10 ms; the reply time-out is a second.
    assert interrupted - signalled[0] < 0.3
    assert laser.closed
    assert board.trace(CLOSE_SEQUENCE)[-5:] == ["DRV:CYC:GW? 0", *CLOSE_SEQUENCE]
    # An interruption, not a lost link.
    assert not any("Connection to the laser lost" in r.getMessage() for r in caplog.records)


def test_blocking_waits_let_other_threads_run(tmp_path, start_board):
    board = start_board("--silent", "DRV:CYC:GW?")
    table = table_with(tmp_path, anti_hyst_interval="[500.0, 500.0, 0.0]")
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.005)

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        with vl.Laser(board.port, table) as laser:
            laser.mode = vl.Mode.TUNE
            for name, action in [("ramp pause", lambda: setattr(laser.tune, "wavelength", 1567.15)),
                                 ("reply wait", lambda: laser.query("DRV:CYC:GW? 0"))]:
                before = len(ticks)
                try:
                    action()
                except vl.SerialLinkError:
                    assert name == "reply wait"  # the silent board is taken as a lost link
                assert len(ticks) - before > 20, name
    finally:
        stop.set()
        thread.join()


def test_library_records_reach_python_logging(board, caplog):
    with caplog.at_level(logging.DEBUG, logger="vorlanelasers"):
        with vl.Laser(board.port) as laser:
            laser.query("SYST:STAT?")
            with pytest.raises(vl.LaserError):
                laser.query("FOO")
    records = [(r.name, r.levelno, r.getMessage()) for r in caplog.records]
    assert ("vorlanelasers.comm", logging.DEBUG, "W SYST:STAT?") in records
    assert ("vorlanelasers.comm", logging.ERROR, "Nonzero return code: E001: unknown command") in records


def test_the_documented_lab_example_runs_as_written(tmp_path, board):
    text = (SOURCE_DIR / "docs" / "python.md").read_text()
    example = re.search(r"```python\n(.*?)```", text, re.S).group(1)
    script = tmp_path / "scan.py"
    script.write_text(example)
    out = tmp_path / "scan.csv"
    result = subprocess.run([sys.executable, str(script), board.port, str(TALVEN_TABLE), str(out)],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    rows = out.read_text().splitlines()
    assert rows[0] == "wavelength_nm,reading"
    wavelengths = [float(r.split(",")[0]) for r in rows[1:]]
    assert len(wavelengths) == 20
    assert wavelengths[0] == pytest.approx(1527.6) and wavelengths[-1] == pytest.approx(1567.2)
    assert board.trace(CLOSE_SEQUENCE)[-4:] == CLOSE_SEQUENCE
