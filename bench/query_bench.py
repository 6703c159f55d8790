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
ROUNDS = 11


def python_round(port):
    """Seconds for COUNT queries, and the module's own cost of one call that sends nothing."""
    import vorlanelasers as vl
    with vl.Laser(port) as laser:
        start = time.perf_counter()
        for _ in range(COUNT):
            laser.query("SYST:STAT?")
        queries = time.perf_counter() - start
        start = time.perf_counter()
        for _ in range(COUNT):
            laser.model  # through the same call path (GIL, lock, logs, signals), no exchange
        return queries, (time.perf_counter() - start) / COUNT


def main(build):
    build = pathlib.Path(build)
    sys.path.insert(0, str(build / "python" / "package"))
    sim = subprocess.Popen([str(build / "simulator" / "vorlane-board-sim")], stdout=subprocess.PIPE, text=True)
    try:
        port = sim.stdout.readline().strip()
        cpp, py, overhead = [], [], []
        for _ in range(ROUNDS):
            out = subprocess.run([str(build / "bench" / "query_bench"), port, str(COUNT)],
                                 capture_output=True, text=True, check=True).stdout
            cpp.append(float(out.split()[-1]))
            seconds, per_call = python_round(port)
            py.append(seconds)
            overhead.append(per_call)
    finally:
        sim.terminate()
        sim.wait()
    # On a loaded machine the fastest round is the one least disturbed by other work.
    print(f"{COUNT} x SYST:STAT?, {ROUNDS} rounds each, alternating")
    for name, times in (("C++", cpp), ("Python", py)):
        print(f"{name:7} fastest {min(times):.4f} s ({min(times) / COUNT * 1e6:.1f} us/query), "
              f"median {statistics.median(times):.4f} s; rounds {[round(x, 4) for x in times]}")
    print(f"module cost of one call without an exchange: fastest {min(overhead) * 1e6:.2f} us, "
          f"median {statistics.median(overhead) * 1e6:.2f} us")
    print(f"Python / C++: fastest {min(py) / min(cpp):.3f}, median {statistics.median(py) / statistics.median(cpp):.3f}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build-rel")
