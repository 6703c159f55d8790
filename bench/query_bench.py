"""Python against C++: the same number of "SYST:STAT?" queries on the same simulated board.

Runs the C++ program (query_bench) and the Python module in turns against one
vorlane-board-sim, a few rounds each, and prints the medians and their ratio. Build in Release:

  cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DVL_BUILD_BENCH=ON
  cmake --build build-rel --target query_bench vorlanelasers_python vorlane-board-sim
  python3 bench/query_bench.py build-rel
"""
import pathlib
import statistics
import subprocess
import sys
import time

COUNT = 2000
ROUNDS = 5


def python_round(port):
    import vorlanelasers as vl
    with vl.Laser(port) as laser:
        start = time.perf_counter()
        for _ in range(COUNT):
            laser.query("SYST:STAT?")
        return time.perf_counter() - start


def main(build):
    build = pathlib.Path(build)
    sys.path.insert(0, str(build / "python" / "package"))
    sim = subprocess.Popen([str(build / "simulator" / "vorlane-board-sim")], stdout=subprocess.PIPE, text=True)
    try:
        port = sim.stdout.readline().strip()
        cpp, py = [], []
        for _ in range(ROUNDS):
            out = subprocess.run([str(build / "bench" / "query_bench"), port, str(COUNT)],
                                 capture_output=True, text=True, check=True).stdout
            cpp.append(float(out.split()[-1]))
            py.append(python_round(port))
    finally:
        sim.terminate()
        sim.wait()
    c, p = statistics.median(cpp), statistics.median(py)
    print(f"{COUNT} x SYST:STAT?, median of {ROUNDS} rounds")
    print(f"C++:    {c:.4f} s  ({c / COUNT * 1e6:.1f} us/query)  rounds {[round(x, 4) for x in cpp]}")
    print(f"Python: {p:.4f} s  ({p / COUNT * 1e6:.1f} us/query)  rounds {[round(x, 4) for x in py]}")
    print(f"Python / C++: {p / c:.3f}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build-rel")
