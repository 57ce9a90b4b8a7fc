// tests/outage_proxy.py in a process of its own, in front of the simulated
// platform: a relay that a test can take down, arm or make close idle pairs.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <chrono>
#include <string>

class OutageProxy {
public:
    explicit OutageProxy(int targetPort) {
        process.start(QStringLiteral(PYTHON3),
                      {QStringLiteral(OUTAGE_PROXY), QString::number(targetPort)});
        const QByteArray first = readLine();
        if (!first.startsWith("port ")) qFatal("outage proxy did not start: %s", first.data());
        port = first.mid(5).trimmed().toInt();
    }
    ~OutageProxy() {
        process.closeWriteChannel();
        if (!process.waitForFinished(3000)) process.kill();
        process.waitForFinished(3000);
    }
    // Returns once every open connection has been reset.
    void outage(std::chrono::milliseconds length) {
        command("outage " + std::to_string(length.count()), "down");
    }
    // Sends one command line and waits for the relay's answer to it.
    void command(const std::string& line, const QByteArray& answer) {
        process.write(QByteArray::fromStdString(line + "\n"));
        if (readLine() != answer) qFatal("outage proxy did not answer %s", answer.data());
    }
    // Returns once the relay has no pair of connections open, skipping the
    // "closed" lines of the ones it closed meanwhile; false when it did not say so.
    bool quiet() {
        process.write("quiet\n");
        for (QByteArray line = readLine(); line != "quiet"; line = readLine())
            if (line != "closed") return false;
        return true;
    }
    // Waits for the next line the relay prints; false when none came.
    bool next(const QByteArray& line) { return readLine() == line; }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port); }

private:
    // Generous: the relay answers in milliseconds, on a loaded machine in seconds.
    QByteArray readLine() {
        while (!process.canReadLine())
            if (!process.waitForReadyRead(30000)) return QByteArray();
        return process.readLine().trimmed();
    }

    QProcess process;
    int port = 0;
};
