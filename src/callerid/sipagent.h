#pragma once
// The SIP user agent behind the SIP caller-ID source. It runs the SIP stack (sofia-sip) on a
// thread of its own and talks to the rest of the program only through plain records: orders
// go in by the public functions (any thread), what happens comes out through the sink, called
// on the agent's thread. Nothing here knows Qt, and the stack's headers stay in the .cpp.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace callerid {

struct SipAccount {
    std::string extension; // the user part of the desk's address, also the login name
    std::string host;      // the server, also the domain of the address
    int port = 5060;
    std::string transport = "udp"; // "udp", "tcp" or "tls"
    std::string password;          // digest password; empty: the server asks for none
    std::string caFile;            // TLS: the certificates trusted for the server
    int expiresSeconds = 300;
    int maxRinging = 16;        // offers ringing at once; more are answered busy
    int ringLimitSeconds = 300; // an offer nobody ends is given up as missed after this
};

struct SipAgentEvent {
    enum class Type {
        Registered,   // text: the contact the server keeps for us
        Refused,      // the server refused the registration: status, text (its phrase)
        Unreachable,  // no answer or no connection: status, text
        ServerAlive,  // a keep-alive was answered
        CallOffered,  // callId, number, name
        CallAnswered, // answered at another telephone
        CallMissed,   // ended before an answer
        DialDone,     // dialId; status 0 on success, else the failing status and text
        Failed,       // the agent could not start: text
    };
    Type type = Type::Registered;
    int status = 0;
    std::string text;
    std::string callId;
    std::string number;
    std::string name;
    int dialId = 0;
    bool authFailed = false; // Refused: our credentials were turned down
};

class SipAgent {
public:
    using Sink = std::function<void(const SipAgentEvent&)>;

    SipAgent(SipAccount account, Sink sink);
    // Unregisters and stops the thread (waits at most a few seconds).
    ~SipAgent();
    SipAgent(const SipAgent&) = delete;
    SipAgent& operator=(const SipAgent&) = delete;

    // Starts the thread and the first registration; when the stack cannot start (the server's
    // name not found, no local address) a Failed event says why and the agent is spent.
    void start();
    // A fresh registration (after a failure, when the retry pause ends).
    void registerAgain();
    // Asks the server something harmless; the answer or the failure comes as an event.
    void keepAlive();
    // Rings the desk's own telephone with the auto-answer hint, then transfers it to target
    // (a SIP URI); the outcome comes as DialDone with this id.
    void dial(int dialId, const std::string& targetUri);
    // The address the agent listens on, "host:port", once started.
    std::string localAddress() const;

private:
    struct Core;
    std::unique_ptr<Core> m_core;
};

// One identity header of an offer (P-Asserted-Identity, Remote-Party-ID or From): the user
// part of its address (a tel: address's number), unescaped, and its display name as sent.
struct SipIdentity {
    bool present = false;
    std::string user;
    std::string display;
};

struct SipCaller {
    std::string number; // as the telephone system gave it; "P" withheld, "O" unavailable
    std::string name;
};

// The caller of an offer: the first identity present, in the order given; a caller who asked
// for privacy, or an anonymous address, is withheld; an address without digits is unavailable.
SipCaller ChooseCaller(const std::vector<SipIdentity>& identities, bool privacyRequested);

} // namespace callerid
