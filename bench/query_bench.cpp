// The C++ side of the Python-versus-C++ query comparison (query_bench.py runs both against one
// board simulator): connects on the port, sends "SYST:STAT?" the given number of times and
// prints the seconds the queries took.
//
//   query_bench PORT [COUNT]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>

#include "vorlanelasers/comm.h"
#include "vorlanelasers/laser.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT [COUNT]\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::string port = argv[1];
    const int count = argc > 2 ? std::atoi(argv[2]) : 2000;
    vorlanelasers::Laser laser(port);
    auto& comm = laser.comm();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) comm.query("SYST:STAT?");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", elapsed.count());
    return 0;
}
