// Throwaway certificates of the simulated platform.
#pragma once

#include <string>

namespace sim {

// A CA and a server certificate for 127.0.0.1 / localhost, PEM encoded.
struct Certificates {
    std::string caPem;
    std::string certPem;
    std::string keyPem;

    static Certificates generate();
    // Reuses ca.pem, server.pem and server.key in dir when all three are there;
    // otherwise generates them and writes them there.
    static Certificates loadOrCreate(const std::string& dir);
};

}  // namespace sim
