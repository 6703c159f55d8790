"""A real VISA client (PyVISA, pyvisa-py backend) drives `vorlanectl serve` on vorlane-board-sim.

Usage: pyvisa_client_test.py VORLANECTL BOARD_SIM CALIBRATION
Exit status 0 when every check holds; the failing check is printed otherwise.
"""

import signal
import subprocess
import sys
import tempfile

import pyvisa


def main(vorlanectl: str, board_sim: str, calibration: str) -> int:
    with tempfile.TemporaryDirectory() as tmp:
        trace_path = f"{tmp}/trace"
        board = subprocess.Popen([board_sim, "--calibration", calibration, "--trace", trace_path],
                                 stdout=subprocess.PIPE, text=True)
        try:
            port_path = board.stdout.readline().strip()
            serve = subprocess.Popen([vorlanectl, "--port", port_path, "--calibration", calibration,
                                      "--listen", "127.0.0.1:0", "serve"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                listening = serve.stdout.readline().strip()
                assert listening.startswith("listening on 127.0.0.1:"), (listening, serve.stderr.read())
                tcp_port = listening.rsplit(":", 1)[1]

                rm = pyvisa.ResourceManager("@py")
                inst = rm.open_resource(f"TCPIP::127.0.0.1::{tcp_port}::SOCKET",
                                        read_termination="\n", write_termination="\n", timeout=10000)
                idn = inst.query("*IDN?")
                assert idn.startswith("Vorlane,TALVEN,VB000001,vorlanectl "), idn
                inst.write("MODE TUNE")
                inst.write("TUNE:WAVelength 1564.99")
                assert float(inst.query("TUNE:WAV?")) == 1564.99
                assert inst.query("SYST:ERR?") == '0,"No error"'
                inst.write("TUNE:WAV 1500")
                error = inst.query("SYST:ERR?")
                assert error.startswith('-222,"Data out of range;'), error
                assert inst.query("*OPC?") == "1"
                inst.close()
                rm.close()
            finally:
                serve.send_signal(signal.SIGTERM)
                status = serve.wait(timeout=20)
            assert status == 0, (status, serve.stderr.read())
        finally:
            board.terminate()
            board.wait(timeout=20)
        with open(trace_path) as trace:
            lines = trace.read().splitlines()
        assert lines[-4:] == ["SYST:COMM:PFX 1", "DRV:CYC:ABRT", "SYST:STAT 0", "SYST:SER:BAUD 57600"], lines[-4:]
    print("PyVISA client: *IDN?, tune, SYST:ERR? answered as documented; close sequence ran")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
