// quorvel-sim: the simulated platform as a process, for the demo and for
// tests that run the client as a separate program.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "fixtures.h"
#include "simserver.h"

namespace {

const char* const kUsage =
    "usage: quorvel-sim [--port N] [--fixture FILE] [--cert-dir DIR] [--record FILE]\n"
    "  --port N        port on 127.0.0.1 (default 0: any free one)\n"
    "  --fixture FILE  JSON fixture to serve (default: the built-in demo)\n"
    "  --cert-dir DIR  keep ca.pem, server.pem and server.key there (default: in memory)\n"
    "  --record FILE   append every request received as one JSON line\n"
    "SIGUSR1 makes it forget every login session, as a restarted platform does.\n";

// Returns the exit status, so main can write "return fail(...)". Status 2 means bad arguments or
// unusable files or certificates; a port that cannot be opened gives 1, without the usage text.
int fail(const std::string& message) {
    std::cerr << "quorvel-sim: " << message << "\n" << kUsage;
    return 2;
}

}  // namespace

// Arguments, fixture, certificates and record file are all settled before the server starts, so a
// mistake in them ends the program before it listens.
int main(int argc, char** argv) {
    std::string portText = "0", fixturePath, certDir, recordPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // Every option but help takes a value, so one pointer to the string to fill is enough. A
        // repeated option keeps its last value.
        std::string* target = arg == "--port"       ? &portText
                              : arg == "--fixture"  ? &fixturePath
                              : arg == "--cert-dir" ? &certDir
                              : arg == "--record"   ? &recordPath
                                                    : nullptr;
        if (!target) return fail("unknown argument " + arg);
        if (i + 1 >= argc) return fail(arg + " needs a value");
        *target = argv[++i];
    }

    // Stays -1 when stoi throws, as for "abc" or a number too large for int. For "80x" stoi gives
    // 80 but used is 2 of 3 characters, so it is set back to -1. The range check then rejects
    // both.
    int port = -1;
    try {
        std::size_t used = 0;
        port = std::stoi(portText, &used);
        if (used != portText.size()) port = -1;
    } catch (const std::exception&) {
    }
    if (port < 0 || port > 65535) return fail("bad port " + portText);

    nlohmann::ordered_json fixture;
    if (fixturePath.empty()) {
        fixture = sim::demoFixture();
    } else {
        std::ifstream in(fixturePath);
        if (!in) return fail("cannot read " + fixturePath);
        try {
            fixture = nlohmann::ordered_json::parse(in);
        } catch (const std::exception& e) {
            return fail(fixturePath + ": " + e.what());
        }
    }

    sim::Certificates certs;
    try {
        certs = certDir.empty() ? sim::Certificates::generate()
                                : sim::Certificates::loadOrCreate(certDir);
    } catch (const std::exception& e) {
        return fail(e.what());
    }

    std::ofstream record;
    if (!recordPath.empty()) {
        // Append mode keeps the lines of earlier runs.
        record.open(recordPath, std::ios::app);
        if (!record) return fail("cannot write " + recordPath);
    }

    // Signals are taken by sigwait below, so every server thread must block them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    // A new thread inherits the mask of the thread that creates it, so this must stay ahead of the
    // server's start.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then gives an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    sim::SimServer server(std::move(fixture), std::move(certs));
    if (record.is_open()) {
        // The recorder holds a reference to record, which is declared before server and so is
        // destroyed after it.
        server.setRecorder([&record](const sim::RecordedRequest& r) {
            nlohmann::ordered_json form = nlohmann::ordered_json::object();
            // The demo's record must not keep a password.
            for (const auto& [name, value] : r.form)
                form[name] = name == "userPwd" ? std::string("(redacted)") : value;
            const nlohmann::ordered_json line = {
                {"path", r.path}, {"form", form}, {"user", r.user}};
            // Indent -1 keeps the request on one line. Bytes that are not valid UTF-8 are
            // replaced, where the default handler would throw. std::endl flushes, so a reader sees
            // each request at once.
            record << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                   << std::endl;
        });
    }
    if (!server.start(port)) {
        std::cerr << "quorvel-sim: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // Printed only once the server has started, and flushed, so a launching program can wait for
    // this line and read the address from it.
    std::cout << "listening on " << server.origin() << std::endl;

    int received = 0;
    // SIGUSR1 clears the sessions and waits again; SIGINT, SIGTERM or a sigwait error leaves the
    // loop for an orderly stop.
    while (sigwait(&signals, &received) == 0 && received == SIGUSR1) {
        server.forgetSessions();
        std::cout << "sessions forgotten" << std::endl;
    }
    server.stop();
    return 0;
}
