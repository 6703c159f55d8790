"""pytest fixtures: the board simulator on a pseudo-terminal, and the example tables."""
import os
import pathlib
import subprocess
import time

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("VORLANE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
TALVEN_TABLE = SOURCE_DIR / "examples" / "calibration" / "talven_demo.csv"


class Board:
    """A running vorlane-board-sim; trace() gives every line it understood, in order."""

    def __init__(self, tmp_path, *args):
        self.trace_file = tmp_path / "trace.txt"
        env = dict(os.environ)
        # The simulator is a program of its own: it loads its sanitizer runtime itself.
        env.pop("LD_PRELOAD", None)
        self.process = subprocess.Popen(
            [os.environ["VORLANE_BOARD_SIM"], "--calibration", str(TALVEN_TABLE),
             "--trace", str(self.trace_file), *args],
            stdout=subprocess.PIPE, text=True, env=env)
        self.port = self.process.stdout.readline().strip()
        assert self.port.startswith("/dev/"), "the simulator did not report its port"

    def trace(self, ending=None):
        """The trace; with `ending`, first waits (up to 5 s) until the trace ends with those lines,
        since the board may still be reading lines the host wrote without waiting for a reply."""
        deadline = time.monotonic() + 5.0
        while True:
            lines = self.trace_file.read_text().splitlines() if self.trace_file.exists() else []
            if ending is None or lines[-len(ending):] == ending or time.monotonic() > deadline:
                return lines
            time.sleep(0.01)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


@pytest.fixture
def start_board(tmp_path):
    """Starts a simulator with extra flags; stopped after the test."""
    boards = []

    def start(*args):
        board = Board(tmp_path, *args)
        boards.append(board)
        return board

    yield start
    for board in boards:
        board.stop()


@pytest.fixture
def board(start_board):
    return start_board()


def table_with(tmp_path, **settings):
    """The demo table with some default settings replaced (e.g. a long anti-hysteresis pause)."""
    lines = []
    for line in TALVEN_TABLE.read_text().splitlines():
        key = line.split("=")[0].strip()
        lines.append(f"{key} = {settings[key]}" if key in settings else line)
    path = tmp_path / "table.csv"
    path.write_text("\n".join(lines) + "\n")
    return path
