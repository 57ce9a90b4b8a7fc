// Checks of the simulated platform itself: session, faults, certificates.
// The client's tests lean on it heavily, so these stay few and pointed.
#include <httplib.h>
#include <openssl/pem.h>

#include <QtTest>
#include <chrono>
#include <memory>
#include <thread>

#include "jsontext.h"
#include "simserver.h"

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kLogin = "/api/common/login/login";
const std::string kList = "/api/student/learning/getLearnningCourseList";
const char* const kForm = "application/x-www-form-urlencoded";

// The password holds a space, a plus and an ampersand, the characters that a form body must
// encode. The Chinese course name and the null teacher show whether text and null come through the
// course list unchanged.
Json fixture() {
    return jsonOf(R"({
      "users": [{"userName": "alice", "userPwd": "a b+c&d", "userId": "u-1",
                 "displayName": "Alice", "courses": ["c1", "c2"]}],
      "courses": [
        {"courseOpenId": "c1", "openClassId": "k1", "courseName": "数学", "termName": "2026秋",
         "assistTeacherName": null, "modules": []},
        {"courseOpenId": "c2", "openClassId": "k2", "courseName": "English", "termName": "2026秋",
         "assistTeacherName": "Li", "modules": []}]
    })");
}

// A client that trusts only caPem, with verification on (httplib's default).
std::unique_ptr<httplib::SSLClient> client(const sim::SimServer& server, const std::string& caPem,
                                           const std::string& host = "127.0.0.1") {
    auto c = std::make_unique<httplib::SSLClient>(host, server.port());
    // The BIO reads straight from caPem without copying it, which is enough because the
    // certificate is parsed and the BIO freed before this function returns.
    BIO* bio = BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size()));
    X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca);
    // The store holds its own reference to the certificate, so this gives up only the one obtained
    // from the PEM reader.
    X509_free(ca);
    c->set_ca_cert_store(store);  // the client owns it from here
    c->enable_server_certificate_verification(true);
    // Needed for the connection counts in the tests: without it each post would open a connection
    // of its own.
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    // Well above the 300 ms stall in cutHalfAndStall(), so that delayed reply still arrives as a
    // success.
    c->set_read_timeout(10, 0);
    return c;
}

// Gives null both when no reply came and when the reply has no code, so a comparison with a number
// fails cleanly instead of reading an empty result.
Json codeOf(const httplib::Result& r) {
    return r ? jsonOf(r->body).value("code", Json()) : Json();
}

}  // namespace

// Each test starts a server of its own, so request counts, fault numbers and connections begin
// afresh.
class TstSim : public QObject {
    Q_OBJECT

private slots:
    void loginSetsCookieAndCourseListNeedsIt() {
        sim::SimServer server(fixture());
        QVERIFY(server.start());
        auto c = client(server, server.caPem());

        auto anonymous = c->Post(kList.c_str(), "", kForm);
        QVERIFY(anonymous);
        // The refusal is in the body's code, not in the HTTP status.
        QCOMPARE(anonymous->status, 200);
        QCOMPARE(jsonOf(anonymous->body), jsonOf(R"({"code":-100,"msg":"请先登录"})"));

        // Here a+b decodes to "a b", only the beginning of alice's password, so the login fails
        // and must set no cookie.
        auto wrong = c->Post(kLogin.c_str(), "userName=alice&userPwd=a+b&verifyCode=", kForm);
        QCOMPARE(codeOf(wrong), Json(-2));
        QVERIFY(!wrong->has_header("Set-Cookie"));

        // '+' is a space and %2B a plus in a form body.
        auto login =
            c->Post(kLogin.c_str(), "userName=alice&userPwd=a+b%2Bc%26d&verifyCode=", kForm);
        // The password sent decodes to "a b+c&d": + gives the space, %2B the plus and %26 the
        // ampersand. A bare & would have ended the field after the c.
        QCOMPARE(codeOf(login), Json(1));
        QCOMPARE(jsonOf(login->body).value("displayName", ""), std::string("Alice"));
        const std::string cookie = login->get_header_value("Set-Cookie");
        QVERIFY(cookie.rfind("auth=", 0) == 0);
        QVERIFY(cookie.find("HttpOnly") != std::string::npos);
        QVERIFY(cookie.find("Secure") != std::string::npos);

        // The client does not store cookies, so the test sends the pair back by hand. Everything
        // from the first semicolon on is attributes, which do not belong in a Cookie header.
        httplib::Headers withCookie = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
        auto list = c->Post(kList.c_str(), withCookie, "", kForm);
        QVERIFY(list);
        QCOMPARE(list->get_header_value("Content-Type"),
                 std::string("application/json; charset=utf-8"));
        QVERIFY(list->body.find("数学") != std::string::npos);  // UTF-8, not \u escapes
        const Json courses = jsonOf(list->body).at("courseList");
        QCOMPARE(courses.size(), std::size_t(2));
        QCOMPARE(courses[0].value("courseName", ""), std::string("数学"));
        // The fixture's courses do have modules; the list must leave them out.
        QVERIFY(!courses[0].contains("modules"));
        QVERIFY(courses[0].at("assistTeacherName").is_null());

        const auto logins = server.requests(kLogin);
        QCOMPARE(logins.size(), std::size_t(2));
        QCOMPARE(logins[1].field("userPwd"), std::string("a b+c&d"));
        // The recorded form keeps the fields in the order they were sent.
        QCOMPARE(logins[1].form.front().first, std::string("userName"));
        QCOMPARE(logins[1].form.back().first, std::string("verifyCode"));
        const auto lists = server.requests(kList);
        // A request without a session is recorded too, with an empty user.
        QCOMPARE(lists[0].user, std::string());
        QCOMPARE(lists[1].user, std::string("alice"));
        QCOMPARE(lists[1].header("cookie"), withCookie.begin()->second);
        QCOMPARE(server.connections(), std::size_t(1));  // all on one kept-alive connection
    }

    void dropOnSecondCall() {
        sim::SimServer server(fixture());
        QVERIFY(server.start());
        // Calls are counted per path from 1, so the first and third get the usual -100, which
        // serves as a sign of life without a login.
        server.failOn(kList, 2, sim::Fault::drop());
        auto c = client(server, server.caPem());

        QCOMPARE(codeOf(c->Post(kList.c_str(), "", kForm)), Json(-100));
        auto dropped = c->Post(kList.c_str(), "", kForm);
        QVERIFY(!dropped);
        // The request went out and the connection closed before a reply, hence a read error and
        // not a failure to connect.
        QCOMPARE(dropped.error(), httplib::Error::Read);
        QCOMPARE(codeOf(c->Post(kList.c_str(), "", kForm)), Json(-100));

        QCOMPARE(server.requests(kList).size(), std::size_t(3));  // the dropped one too
        // The first two calls share a connection; the drop ends it, and the third call opens
        // another.
        QCOMPARE(server.connections(), std::size_t(2));
    }

    void cutHalfAndStall() {
        sim::SimServer server(fixture());
        QVERIFY(server.start());
        server.failOn(kList, 1, sim::Fault::cutHalf());
        server.failOn(kList, 2, sim::Fault::stallFor(std::chrono::milliseconds(300)));
        server.failOn(kList, 3, sim::Fault::stallFor(std::chrono::minutes(1)));
        auto c = client(server, server.caPem());

        // Half a reply must show up as a failed call, not as a short body.
        QVERIFY(!c->Post(kList.c_str(), "", kForm));

        const auto before = Clock::now();
        QCOMPARE(codeOf(c->Post(kList.c_str(), "", kForm)), Json(-100));
        QVERIFY(Clock::now() - before >= std::chrono::milliseconds(300));

        // stop() ends a long stall and an idle kept-alive connection at once.
        auto idle = client(server, server.caPem());
        // The code of this reply does not matter: the call is there to leave an open connection
        // with nothing under way.
        QVERIFY(idle->Post(kLogin.c_str(), "", kForm));
        std::thread stalled([&c] { c->Post(kList.c_str(), "", kForm); });
        // Waits until the server has recorded the third request, so that stop() meets the stall
        // and not a call still on its way.
        while (server.requests(kList).size() < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto stopping = Clock::now();
        server.stop();
        // Not the stall's minute, nor the idle connection's keep-alive of 600 s.
        QVERIFY(Clock::now() - stopping < std::chrono::seconds(20));
        stalled.join();
    }

    void certificateIsChecked() {
        sim::SimServer server(fixture());
        QVERIFY(server.start());

        // This client trusts a freshly generated authority, which did not sign the server's
        // certificate.
        auto stranger = client(server, sim::Certificates::generate().caPem);
        auto refused = stranger->Post(kLogin.c_str(), "", kForm);
        QVERIFY(!refused);
        QCOMPARE(refused.error(), httplib::Error::SSLServerVerification);
        // The handshake fails before any HTTP is sent, so the server has no request to record on
        // any path.
        QCOMPARE(server.requests().size(), std::size_t(0));

        // Host names are checked too; the certificate covers localhost as well.
        auto byName = client(server, server.caPem(), "localhost");
        // An unknown user gives -1, unlike the -2 of a wrong password; getting any code at all
        // shows that the handshake succeeded.
        QCOMPARE(codeOf(byName->Post(kLogin.c_str(), "userName=bob", kForm)), Json(-1));
    }
};

QTEST_GUILESS_MAIN(TstSim)
#include "tst_sim.moc"
