/*
 * Runs a SIP user agent on a thread of its own: it registers a desk extension, rings along on
 * incoming calls without answering them, and dials by calling the desk's telephone and referring
 * it to the number. The public methods queue orders in Core; an eventfd wakes the stack's loop in
 * run(), which carries them out and passes the stack's events to handle(). Results reach the sink
 * on that same thread. The call tables belong to it alone, while the order queue and the local
 * address are shared under the mutex. start() comes first; the destructor stops the loop and joins
 * the thread.
 */
#include "callerid/sipagent.h"

#include <sofia-sip/msg_addr.h>
#include <sofia-sip/nua.h>
#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_extra.h>
#include <sofia-sip/sip_protos.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/su_log.h>
#include <sofia-sip/su_tag_io.h>
#include <sofia-sip/su_wait.h>
#include <sofia-sip/tport_tag.h>
#include <sofia-sip/url.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <netdb.h>
#include <set>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

extern "C" {
// The stack's own log channels (declared in its private headers only).
extern su_log_t nua_log[];
extern su_log_t nta_log[];
extern su_log_t tport_log[];
extern su_log_t su_log_global[];
}

namespace callerid {
namespace {

using Clock = std::chrono::steady_clock;

// The stack's diagnostics could carry credentials at its higher levels; they go nowhere.
void discardLog(void*, char const*, va_list) { }

// Once per process, because the header class and the log channels are global to the stack and
// shared by every agent.
void silenceStack()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The identity headers of call offers (P-Asserted-Identity, Remote-Party-ID) are parsed too.
        sip_update_default_mclass(sip_extend_mclass(nullptr));
        if (getenv("DALORA_SIP_TRACE_UNSAFE"))
            return;
        su_log_t* logs[] = {su_log_default, nua_log, nta_log, tport_log, su_log_global};
        for (su_log_t* log : logs) {
            su_log_redirect(log, discardLog, nullptr);
            su_log_set_level(log, 0);
        }
    });
}

std::string lower(std::string s)
{
    // Going through unsigned char keeps std::tolower defined for bytes above 127, as in UTF-8
    // names.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Strips outer blanks, one pair of quotes and the escapes within them: "Desk \"2\"" in quotes
// becomes Desk "2". Without quotes a backslash is kept as text. Null or blank input gives an empty
// string.
std::string unquote(const char* text)
{
    std::string out;
    if (!text)
        return out;
    std::string s(text);
    const auto first = s.find_first_not_of(" \t");
    const auto last = s.find_last_not_of(" \t");
    if (first == std::string::npos)
        return out;
    s = s.substr(first, last - first + 1);
    const bool quoted = s.size() >= 2 && s.front() == '"' && s.back() == '"';
    if (quoted)
        s = s.substr(1, s.size() - 2);
    for (size_t i = 0; i < s.size(); ++i) {
        if (quoted && s[i] == '\\' && i + 1 < s.size())
            ++i;
        // Control characters such as line breaks are dropped; the cast keeps bytes above 127,
        // which would be negative as signed char.
        if (static_cast<unsigned char>(s[i]) >= 0x20)
            out += s[i];
    }
    return out;
}

SipIdentity identityOf(const url_t* url, const char* display)
{
    SipIdentity id;
    if (!url)
        return id;
    // Set for any address, even one without a user part. ChooseCaller() then settles on this
    // identity and does not look at the next one.
    id.present = true;
    // A tel: address carries its number where a sip: address has its host.
    const char* user = url->url_type == url_tel ? url->url_host : url->url_user;
    if (user) {
        std::string raw(user);
        // Parameters are cut off before unescaping, so "100;x=1" gives "100" while an escaped
        // semicolon stays part of the user.
        raw = raw.substr(0, raw.find(';'));
        std::string plain(raw.size() + 1, '\0');
        // Unescaped text is never longer than its source and the buffer starts out as zeros, so
        // reading it as a C string ends at the right place.
        url_unescape_to(plain.data(), raw.c_str(), raw.size() + 1);
        id.user = plain.c_str();
    }
    id.display = unquote(display);
    return id;
}

std::string statusText(int status, const char* phrase)
{
    return std::to_string(status) + (phrase && *phrase ? std::string(" ") + phrase : std::string());
}

// A final answer the stack made up itself (timeout, no connection), or one that says the
// server is out of service: the server is as good as unreachable.
bool unreachable(int status, const sip_t* sip) { return !sip || status == 408 || status >= 500; }

// Lets the system pick a port by binding to port 0, reads the number back and closes the socket
// again. The port is not reserved after that, so another program can take it before the stack
// binds it. Returns 0 when any step fails.
int freePort(bool stream, const std::string& address)
{
    addrinfo hints {};
    // The address must be numeric already; a host name fails here instead of starting a lookup.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), "0", &hints, &found) != 0 || !found)
        return 0;
    int port = 0;
    const int fd = socket(found->ai_family, found->ai_socktype, 0);
    if (fd >= 0 && bind(fd, found->ai_addr, found->ai_addrlen) == 0) {
        sockaddr_storage bound {};
        socklen_t len = sizeof bound;
        char service[NI_MAXSERV];
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0
            && getnameinfo(reinterpret_cast<sockaddr*>(&bound), len, nullptr, 0, service, sizeof service,
                           NI_NUMERICSERV)
                   == 0)
            port = std::atoi(service);
    }
    if (fd >= 0)
        close(fd);
    freeaddrinfo(found);
    return port;
}

// Gives an address as text, or an empty string on failure. An IPv4 address mapped into IPv6 loses
// its "::ffff:" prefix, so that fromServer() finds it equal to the plain form from the server
// lookup.
std::string numericHost(const sockaddr* addr, socklen_t len)
{
    char host[NI_MAXHOST];
    if (getnameinfo(addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return std::string();
    std::string h(host);
    if (h.rfind("::ffff:", 0) == 0)
        h = h.substr(7);
    return h;
}

} // namespace

// The first identity that is present decides alone; name and number never come from two different
// ones. "P" is the number of a caller who withholds it, "O" that of a caller without a usable one.
SipCaller ChooseCaller(const std::vector<SipIdentity>& identities, bool privacyRequested)
{
    SipCaller caller;
    const auto it = std::find_if(identities.begin(), identities.end(), [](const SipIdentity& i) { return i.present; });
    if (it == identities.end()) {
        caller.number = "O";
        return caller;
    }
    // Lowered for the comparisons only; the name and number handed out keep their case.
    const std::string user = lower(it->user);
    const std::string display = lower(it->display);
    if (privacyRequested || user == "anonymous" || user == "restricted" || user == "private"
        || display == "anonymous") {
        caller.number = "P";
        return caller;
    }
    caller.name = it->display.substr(0, 100);
    // A usable number has at least one digit, no blanks or control characters and at most 64
    // bytes. "desk7" passes, while "desk 7" and "reception" become "O"; the display name is kept
    // in each case.
    const bool digits = std::any_of(it->user.begin(), it->user.end(), [](unsigned char c) { return std::isdigit(c); });
    const bool printable
        = std::all_of(it->user.begin(), it->user.end(), [](unsigned char c) { return c > 0x20 && c != 0x7f; });
    caller.number = digits && printable && it->user.size() <= 64 ? it->user : "O";
    return caller;
}

// State of one agent. account and sink are filled before the thread starts and only read
// afterwards. The stack's handles and the maps are used on the agent's thread alone, so they need
// no lock.
struct SipAgent::Core {
    SipAccount account;
    Sink sink;
    std::string aor;                          // the desk's address
    std::string domain;                       // its host part
    std::string server;                       // registrar and proxy, with the transport
    std::string localHost;                    // the address we reach the server from, and listen on (under mutex)
    int localPort = 0;                        // under mutex
    std::vector<std::string> serverAddresses; // numeric addresses offers may come from
    std::string certFolder;                   // TLS: the stack reads cafile.pem from a folder

    std::thread thread;
    std::mutex mutex;
    std::deque<std::function<void()>> orders;
    int wakeFd = -1;
    bool stopping = false; // under mutex

    su_home_t home[1] = {};
    su_root_t* root = nullptr;
    nua_t* nua = nullptr;
    nua_handle_t* reg = nullptr;
    nua_handle_t* ping = nullptr;
    su_timer_t* tick = nullptr;
    su_timer_t* giveUp = nullptr;
    // True between a successful answer to REGISTER and the next failure or new attempt; doDial()
    // and stop() depend on it.
    bool registered = false;
    bool shutdownDone = false;
    // How often credentials were sent for a handle. A second challenge in a row means they were
    // not accepted, and repeating them would go on forever.
    std::map<nua_handle_t*, int> authTries;

    // One incoming call, shared by all offer handles with its Call-ID. ended limits it to one
    // result event. The entry stays until the last branch is gone, so that a further branch
    // meanwhile is not announced as a new call.
    struct Call {
        int branches = 0;
        bool ended = false;
        Clock::time_point since;
    };
    std::map<nua_handle_t*, std::string> offers; // ringing offer handles and their Call-ID
    std::map<std::string, Call> calls;

    // One outgoing call to the desk's telephone. id is handed back in DialDone, referred means the
    // REFER has been sent, and done means DialDone has been emitted. status and phrase keep a
    // failed INVITE's answer until terminated() reports it.
    struct Dial {
        int id = 0;
        std::string target;
        bool referred = false;
        bool done = false;
        int status = 0;
        std::string phrase;
        Clock::time_point since;
    };
    std::map<nua_handle_t*, Dial> dials;

    void emit(SipAgentEvent e)
    {
        if (sink)
            sink(e);
    }

    // Hands an order to the agent's thread from any other one. Before start(), after a failed run
    // and once stopping is set, the order is dropped without notice. It is queued before the
    // eventfd is written, so the woken thread finds it.
    void post(std::function<void()> order)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping || wakeFd < 0)
                return;
            orders.push_back(std::move(order));
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);
    }

    static int onWake(su_root_magic_t*, su_wait_t*, su_wakeup_arg_t* arg)
    {
        auto* core = reinterpret_cast<Core*>(arg);
        uint64_t count = 0;
        // The read resets the counter, and one wake-up may stand for several posts, so the whole
        // queue is taken. Reading comes before the swap: an order queued after the swap raises the
        // counter again and brings another wake-up.
        [[maybe_unused]] const ssize_t n = read(core->wakeFd, &count, sizeof count);
        std::deque<std::function<void()>> todo;
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            // Swapped out so that the orders run without the lock; other threads can post or read
            // the local address meanwhile.
            todo.swap(core->orders);
        }
        for (auto& order : todo)
            order();
        return 0;
    }

    static void onTick(su_root_magic_t*, su_timer_t*, su_timer_arg_t* arg) { reinterpret_cast<Core*>(arg)->expire(); }

    static void onGiveUp(su_root_magic_t*, su_timer_t*, su_timer_arg_t* arg)
    {
        su_root_break(reinterpret_cast<Core*>(arg)->root);
    }

    static void onEvent(nua_event_t event, int status, char const* phrase, nua_t*, nua_magic_t* magic, nua_handle_t* nh,
                        nua_hmagic_t*, sip_t const* sip, tagi_t tags[])
    {
        reinterpret_cast<Core*>(magic)->handle(event, status, phrase, nh, sip, tags);
    }

    // The whole life of the agent's thread: set up the stack, find the addresses, open a local
    // port, register, loop, tear down. An empty result is a normal end. Any other text is the
    // reason for the Failed event, and failed() has cleaned up by then.
    std::string run()
    {
        su_init();
        silenceStack();
        su_home_init(home);
        root = su_root_create(this);
        // The loop watches the eventfd next to the stack's own sockets, so orders and network
        // events are handled one after the other on this thread.
        su_wait_t wait[1];
        if (!root || wakeFd < 0 || su_wait_create(wait, wakeFd, SU_WAIT_IN) != 0
            || su_root_register(root, wait, onWake, reinterpret_cast<su_wakeup_arg_t*>(this), 0) < 0) {
            failed();
            return "SIP yığını başlatılamadı";
        }
        if (const std::string why = locate(); !why.empty()) {
            failed();
            return why;
        }
        const bool tls = account.transport == "tls";
        // An IPv6 address needs brackets in a URL, where its colons would otherwise run into the
        // port.
        const std::string host = localHost.find(':') != std::string::npos ? "[" + localHost + "]" : localHost;
        // The chosen port may be taken before the stack binds it, so each of the three attempts
        // asks for a new one.
        for (int attempt = 0; attempt < 3 && !nua; ++attempt) {
            const int port = freePort(account.transport != "udp", localHost);
            {
                std::lock_guard<std::mutex> lock(mutex);
                localPort = port;
            }
            // With TLS the scheme alone names the transport; otherwise a parameter does, as in
            // "sip:host:5070;transport=udp".
            const std::string url = (tls ? "sips:" : "sip:") + host + ":" + std::to_string(localPort)
                                    + (tls ? std::string() : ";transport=" + account.transport);
            // Media handling is off, so the session descriptions are written by hand further down.
            // Automatic ringing and answering are off too: offered() sends the 180 itself. The
            // stack's own keep-alive is disabled, which leaves that to doPing().
            nua = nua_create(root, onEvent, reinterpret_cast<nua_magic_t*>(this), NUTAG_URL(url.c_str()),
                             NUTAG_PROXY(server.c_str()), NUTAG_MEDIA_ENABLE(0), NUTAG_AUTOALERT(0),
                             NUTAG_AUTOANSWER(0), NUTAG_ENABLEMESSAGE(0), NUTAG_ENABLEMESSENGER(0),
                             NUTAG_OUTBOUND("no-outbound no-validate no-natify no-options-keepalive"),
                             NUTAG_ALLOW("INVITE, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REFER"), NTATAG_MAXSIZE(32768),
                             SIPTAG_USER_AGENT_STR("DALORA"), TAG_IF(tls, TPTAG_CERTIFICATE(certFolder.c_str())),
                             TAG_IF(tls, TPTAG_TLS_VERIFY_POLICY(TPTLS_VERIFY_SUBJECTS_OUT)), TAG_END());
        }
        if (!nua) {
            failed();
            return "SIP için yerel adres açılamadı (" + localHost + ")";
        }
        // Runs expire() once a second on this thread, so the time limits need no lock and are
        // accurate to about a second.
        tick = su_timer_create(su_root_task(root), 1000);
        su_timer_run(tick, onTick, reinterpret_cast<su_timer_arg_t*>(this));
        doRegister();
        // Returns only after su_root_break(), called when the shutdown is complete or when the
        // give-up timer fires.
        su_root_run(root);
        teardown();
        return std::string();
    }

    // Finds the server's addresses and the local address that reaches it; the name is
    // looked up here, off the window thread.
    std::string locate()
    {
        const std::string& h = account.host;
        domain = h.find(':') != std::string::npos ? "[" + h + "]" : h;
        const std::string hostPort = domain + ":" + std::to_string(account.port);
        const bool tls = account.transport == "tls";
        // Used as registrar, as proxy and as the target of the OPTIONS ping, so all of them take
        // the same transport and port.
        server = (tls ? "sips:" : "sip:") + hostPort + (tls ? std::string() : ";transport=" + account.transport);
        aor = (tls ? "sips:" : "sip:") + escapeUser(account.extension) + "@" + domain;
        addrinfo hints {};
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(account.port);
        if (getaddrinfo(h.c_str(), port.c_str(), &hints, &found) != 0 || !found)
            return "SIP sunucusu bulunamadı: " + h;
        // A name can have several addresses, and offers may come from any of them.
        for (addrinfo* a = found; a; a = a->ai_next)
            serverAddresses.push_back(numericHost(a->ai_addr, a->ai_addrlen));
        // The address the system would send from to reach the server; no packet goes out.
        const int fd = socket(found->ai_family, SOCK_DGRAM, 0);
        sockaddr_storage local {};
        socklen_t len = sizeof local;
        // Connecting a datagram socket makes the system choose route and source address, which
        // getsockname() then reads.
        const bool ok = fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) == 0
                        && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0;
        if (fd >= 0)
            close(fd);
        freeaddrinfo(found);
        if (!ok)
            return "SIP sunucusuna yol yok: " + h;
        {
            // localAddress() may read this from another thread at any moment.
            std::lock_guard<std::mutex> lock(mutex);
            localHost = numericHost(reinterpret_cast<sockaddr*>(&local), len);
        }
        if (tls) {
            // The stack reads its certificates from a folder of its own: a private one.
            const char* tmp = getenv("TMPDIR");
            // mkdtemp() replaces the six X in place, so folder holds the real name afterwards. It
            // creates the folder with access for its owner only.
            std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/dalora-sip-XXXXXX";
            if (!mkdtemp(folder.data()))
                return "TLS sertifika klasörü açılamadı";
            // Recorded before the link is made, so that failed() also removes the folder when
            // linking fails.
            certFolder = folder;
            const std::string ca = account.caFile.empty() ? "/etc/ssl/certs/ca-certificates.crt" : account.caFile;
            if (symlink(ca.c_str(), (certFolder + "/cafile.pem").c_str()) != 0)
                return "TLS sertifikaları okunamadı: " + ca;
        }
        return std::string();
    }

    // Cleans up a run that never reached its loop. The loop goes first because it may still be
    // watching wakeFd. Setting wakeFd to -1 under the mutex makes post() drop later orders.
    void failed()
    {
        if (root)
            su_root_destroy(root);
        root = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (wakeFd >= 0)
                close(wakeFd);
            wakeFd = -1;
        }
        su_home_deinit(home);
        removeCertFolder();
    }

    // The link goes first, as rmdir() removes only an empty folder. Without TLS the name is empty
    // and nothing happens.
    void removeCertFolder()
    {
        if (certFolder.empty())
            return;
        unlink((certFolder + "/cafile.pem").c_str());
        rmdir(certFolder.c_str());
        certFolder.clear();
    }

    // Runs after the loop has ended. The timers are destroyed before the loop they belong to, and
    // wakeFd is closed under the mutex because post() tests it there.
    void teardown()
    {
        if (tick)
            su_timer_destroy(tick);
        if (giveUp)
            su_timer_destroy(giveUp);
        tick = giveUp = nullptr;
        // A stack that did not finish its shutdown in time is left as it is rather than
        // destroyed under its own feet; that only happens when the server stopped answering.
        if (nua && shutdownDone) {
            nua_destroy(nua);
            su_root_destroy(root);
        }
        nua = nullptr;
        root = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            close(wakeFd);
            wakeFd = -1;
        }
        su_home_deinit(home);
        removeCertFolder();
    }

    void stop()
    {
        if (!nua)
            return;
        // Nothing stands at the server when the registration failed; no need to undo it.
        if (reg && !registered) {
            nua_handle_destroy(reg);
            reg = nullptr;
        }
        // The shutdown finishes later, through nua_r_shutdown in handle(). If that does not come
        // within 2.5 seconds, this timer ends the loop, so the join in the destructor is not held
        // up by a silent server.
        giveUp = su_timer_create(su_root_task(root), 2500);
        su_timer_set(giveUp, onGiveUp, reinterpret_cast<su_timer_arg_t*>(this));
        nua_shutdown(nua);
    }

    // Registers from scratch on a new handle. Answers still under way for the old one no longer
    // match reg and are ignored in handle(). Until the new answer comes, doDial() refuses.
    void doRegister()
    {
        if (reg)
            nua_handle_destroy(reg);
        registered = false;
        reg = nua_handle(nua, nullptr, SIPTAG_TO_STR(aor.c_str()), SIPTAG_FROM_STR(aor.c_str()), TAG_END());
        // A new handle can get the memory address of a destroyed one; its old count would keep the
        // first challenge from being answered.
        authTries.erase(reg);
        const std::string expires = std::to_string(account.expiresSeconds);
        nua_register(reg, NUTAG_M_USERNAME(account.extension.c_str()), NUTAG_REGISTRAR(server.c_str()),
                     SIPTAG_EXPIRES_STR(expires.c_str()), TAG_END());
    }

    // Each ping gets its own handle, so only the answer to the latest one is taken as a sign of
    // life.
    void doPing()
    {
        if (ping)
            nua_handle_destroy(ping);
        ping = nua_handle(nua, nullptr, SIPTAG_TO_STR(server.c_str()), SIPTAG_FROM_STR(aor.c_str()), TAG_END());
        nua_options(ping, NUTAG_URL(server.c_str()), TAG_END());
    }

    // Writes bytes that may not stand in the user part of a SIP address as a percent sign and two
    // hex digits: "12#4" becomes "12%234".
    static std::string escapeUser(const std::string& user)
    {
        std::string out;
        for (const char c : user) {
            if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("+-_.!~*'()&=$,;?/", c))
                out += c;
            else {
                // Room for the percent sign, two digits and the closing zero.
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
                out += hex;
            }
        }
        return out;
    }

    // Calls the desk's own extension first. When the telephone answers, handle() sends it a REFER
    // to target, and it places the real call itself. The outcome comes back as DialDone with this
    // id.
    void doDial(int id, const std::string& target)
    {
        if (!registered) {
            // Without a registration no call is tried, and the request still gets its DialDone.
            emit({SipAgentEvent::Type::DialDone, 503, "SIP kaydı yok", {}, {}, {}, id, false});
            return;
        }
        nua_handle_t* nh
            = nua_handle(nua, nullptr, SIPTAG_TO_STR(aor.c_str()), SIPTAG_FROM_STR(aor.c_str()), TAG_END());
        Dial d;
        d.id = id;
        // With the server's port: a telephone without an outbound proxy still calls through it.
        d.target = "<sip:" + escapeUser(target) + "@" + domain + ":" + std::to_string(account.port) + ">";
        d.since = Clock::now();
        // Entered before the INVITE goes out, because handle() recognises the events of a dial by
        // finding its handle here.
        dials[nh] = d;
        // An inactive audio offer: the telephone answers, but no sound is meant to flow to us.
        const std::string sdp = "v=0\r\no=- 1 1 IN IP4 " + localHost + "\r\ns=-\r\nc=IN IP4 " + localHost
                                + "\r\nt=0 0\r\nm=audio 9 RTP/AVP 0 8\r\na=inactive\r\n";
        // The common auto-answer hints of desk telephones.
        const std::string hints = "Call-Info: <sip:" + domain
                                  + ">;answer-after=0\r\nAlert-Info: "
                                    "<http://localhost/>;info=alert-autoanswer;delay=0\r\nAnswer-Mode: Auto";
        nua_invite(nh, SIPTAG_HEADER_STR(hints.c_str()), SIPTAG_CONTENT_TYPE_STR("application/sdp"),
                   SIPTAG_PAYLOAD_STR(sdp.c_str()), TAG_END());
    }

    // Reports a dial once; status 0 means the telephone accepted the transfer. A timeout, a
    // refusal and the end of the call can follow one another, and only the first counts. The entry
    // itself stays until terminated().
    void finishDial(nua_handle_t*, Dial& d, int status, const std::string& text)
    {
        if (d.done)
            return;
        d.done = true;
        emit({SipAgentEvent::Type::DialDone, status, text, {}, {}, {}, d.id, false});
    }

    // Gives up offers that nobody ended and transfers that never finished.
    void expire()
    {
        const auto now = Clock::now();
        // Neither loop erases anything: entries leave the maps in terminated(), once the stack
        // reports the end of the handle. That keeps the iterators valid.
        for (auto& [nh, callId] : offers) {
            Call& call = calls[callId];
            // Counted from the first branch of the call. With a limit of 60, the first tick past
            // 60 seconds answers 480 on each of its branches, and endCall() reports it once.
            if (now - call.since > std::chrono::seconds(account.ringLimitSeconds)) {
                nua_respond(nh, SIP_480_TEMPORARILY_UNAVAILABLE, TAG_END());
                endCall(callId, false);
            }
        }
        for (auto& [nh, d] : dials) {
            // Counted from the INVITE and, after the telephone has answered, anew from the REFER.
            if (now - d.since < std::chrono::seconds(40))
                continue;
            d.since = now; // once per pause
            // Before the REFER the telephone has not answered, so the INVITE is cancelled;
            // afterwards the call stands and takes a BYE.
            if (!d.referred) {
                finishDial(nh, d, 408, "telefon yanıt vermedi");
                nua_cancel(nh, TAG_END());
            } else
                nua_bye(nh, TAG_END());
        }
    }

    // Only the first result of a call is reported. When cancelled() has found it answered
    // elsewhere, the "missed" that terminated() passes later changes nothing.
    void endCall(const std::string& callId, bool answered)
    {
        auto it = calls.find(callId);
        if (it == calls.end() || it->second.ended)
            return;
        it->second.ended = true;
        SipAgentEvent e;
        e.type = answered ? SipAgentEvent::Type::CallAnswered : SipAgentEvent::Type::CallMissed;
        e.callId = callId;
        emit(e);
    }

    // Compares the sender's address of the request being handled with those found by locate(). The
    // port is not looked at, and without a current request the answer is no.
    bool fromServer()
    {
        msg_t* request = nua_current_request(nua);
        su_addrinfo_t* ai = request ? msg_addrinfo(request) : nullptr;
        if (!ai || !ai->ai_addr)
            return false;
        const std::string host = numericHost(reinterpret_cast<sockaddr*>(ai->ai_addr), socklen_t(ai->ai_addrlen));
        return std::find(serverAddresses.begin(), serverAddresses.end(), host) != serverAddresses.end();
    }

    // For offers that are not entered in the maps, so the handle can go at once. The SIP_
    // constants in the calls each stand for two arguments, status and phrase.
    void refuse(nua_handle_t* nh, int status, const char* phrase)
    {
        nua_respond(nh, status, phrase, TAG_END());
        nua_handle_destroy(nh);
    }

    // Decides on a new INVITE: refuse it, add it to a call that is already known, or ring and
    // announce it. The tests come before anything is stored, so a refused offer leaves no trace in
    // offers or calls.
    void offered(nua_handle_t* nh, const sip_t* sip)
    {
        if (!sip || !sip->sip_call_id || !sip->sip_request || !sip->sip_from)
            return refuse(nh, SIP_400_BAD_REQUEST);
        // Only the desk's own server may ring it; anyone else on the network could forge a caller.
        if (!fromServer())
            return refuse(nh, SIP_403_FORBIDDEN);
        const url_t* target = sip->sip_request->rq_url;
        if (!target->url_user || account.extension != target->url_user)
            return refuse(nh, SIP_404_NOT_FOUND);
        // Our own call to the desk's telephone, forked back to us.
        const url_t* from = sip->sip_from->a_url;
        // Host names are compared without regard to case, the user part exactly.
        if (from->url_user && account.extension == from->url_user && from->url_host
            && lower(from->url_host) == lower(domain))
            return refuse(nh, SIP_480_TEMPORARILY_UNAVAILABLE);
        const std::string callId = sip->sip_call_id->i_id;
        auto known = calls.find(callId);
        // The limit counts ringing handles. With maxRinging 2 and two of them ringing, a new call
        // gets 486, while another branch of a known call is still let in.
        if (known == calls.end() && offers.size() >= size_t(account.maxRinging))
            return refuse(nh, SIP_486_BUSY_HERE);
        nua_respond(nh, SIP_180_RINGING, TAG_END());
        offers[nh] = callId;
        if (known != calls.end()) {
            // The same call on a second branch (a ring group holding the extension too).
            ++known->second.branches;
            return;
        }
        Call& call = calls[callId];
        // Counts this handle; terminated() takes it off again and drops the call at zero.
        call.branches = 1;
        call.since = Clock::now();

        const sip_p_asserted_identity_t* pai = sip_p_asserted_identity(sip);
        const sip_remote_party_id_t* rpid = sip_remote_party_id(sip);
        bool privacy = false;
        // Any one of these three values hides the caller; others, such as "none", do not.
        if (const sip_privacy_t* p = sip_privacy(sip))
            for (msg_param_t const* v = p->priv_values; v && *v; ++v)
                privacy = privacy || lower(*v) == "id" || lower(*v) == "user" || lower(*v) == "header";
        // Looked at only when there is no P-Asserted-Identity, since that one would be chosen over
        // this header. The test is for a prefix.
        if (rpid && !pai)
            for (msg_param_t const* v = rpid->rpid_params; v && *v; ++v)
                privacy = privacy || lower(*v).rfind("privacy=full", 0) == 0 || lower(*v).rfind("privacy=name", 0) == 0;
        // The order decides: P-Asserted-Identity, then Remote-Party-ID, then From. A missing
        // header gives an identity that is not present, which ChooseCaller() passes over.
        const SipCaller caller = ChooseCaller({pai ? identityOf(pai->paid_url, pai->paid_display) : SipIdentity {},
                                               rpid ? identityOf(rpid->rpid_url, rpid->rpid_display) : SipIdentity {},
                                               identityOf(from, sip->sip_from->a_display)},
                                              privacy);
        SipAgentEvent e;
        e.type = SipAgentEvent::Type::CallOffered;
        e.callId = callId;
        e.number = caller.number;
        e.name = caller.name;
        emit(e);
    }

    // Settles only whether the call was answered or missed. The handle and its entry stay until
    // the stack reports the terminated state.
    void cancelled(nua_handle_t* nh, const sip_t* sip)
    {
        const auto it = offers.find(nh);
        if (it == offers.end())
            return;
        bool elsewhere = false;
        // A cancel may carry several reasons. One with cause 200 or the words "completed
        // elsewhere" is enough: another telephone took the call.
        for (const sip_reason_t* r = sip ? sip->sip_reason : nullptr; r; r = r->re_next) {
            const std::string text = lower(unquote(r->re_text));
            elsewhere = elsewhere || (r->re_cause && std::string(r->re_cause) == "200")
                        || text.find("completed elsewhere") != std::string::npos;
        }
        endCall(it->second, elsewhere);
    }

    // The one place where entries leave offers and dials and their handles are destroyed. Handles
    // found in neither map are left alone.
    void terminated(nua_handle_t* nh)
    {
        if (const auto it = offers.find(nh); it != offers.end()) {
            // Copied, because erasing the entry destroys the string.
            const std::string callId = it->second;
            offers.erase(it);
            endCall(callId, false);
            // With two branches the first end lowers the count to 1 and keeps the entry; the
            // second brings it to 0 and removes it.
            if (auto c = calls.find(callId); c != calls.end() && --c->second.branches <= 0)
                calls.erase(c);
            authTries.erase(nh);
            nua_handle_destroy(nh);
            return;
        }
        if (const auto it = dials.find(nh); it != dials.end()) {
            // Has an effect only when no result was reported yet. 487 stands in when no failed
            // answer to the INVITE was recorded.
            finishDial(nh, it->second, it->second.status ? it->second.status : 487,
                       it->second.phrase.empty() ? std::string("çağrı sona erdi") : it->second.phrase);
            dials.erase(it);
            authTries.erase(nh);
            nua_handle_destroy(nh);
        }
    }

    // Answers a challenge once per handle. True means the request was sent again with credentials
    // and the caller should wait for the next answer; false means the status at hand is final.
    bool authenticate(nua_handle_t* nh, int status, const sip_t* sip)
    {
        if (account.password.empty() || !sip || authTries[nh]++ > 0)
            return false;
        // A 401 brings its challenge in WWW-Authenticate, a 407 in Proxy-Authenticate.
        const msg_auth_t* challenge = status == 401 ? sip->sip_www_authenticate : sip->sip_proxy_authenticate;
        const char* realm = challenge ? msg_params_find(challenge->au_params, "realm=") : nullptr;
        if (!challenge || !realm)
            return false;
        // The form the stack expects is scheme, realm, user and password between colons; the realm
        // goes in just as the challenge wrote it.
        const std::string credentials
            = std::string(challenge->au_scheme) + ":" + realm + ":" + account.extension + ":" + account.password;
        nua_authenticate(nh, NUTAG_AUTH(credentials.c_str()), TAG_END());
        return true;
    }

    // Receives each event of the stack on the agent's thread. Names with nua_r_ are answers to our
    // own requests, those with nua_i_ come from the other side. A status below 200 is provisional
    // and settles nothing.
    void handle(nua_event_t event, int status, const char* phrase, nua_handle_t* nh, const sip_t* sip, tagi_t tags[])
    {
        switch (event) {
        case nua_r_register:
            // An answer for a handle that doRegister() has since replaced must not change the
            // current state.
            if (nh != reg || status < 200)
                return;
            if ((status == 401 || status == 407) && authenticate(nh, status, sip))
                return;
            if (status < 300) {
                // The stack renews the registration on this handle and may be challenged again
                // each time, so the count starts over.
                authTries[nh] = 0;
                // Renewals succeed here too; only the change from unregistered is announced.
                const bool first = !registered;
                registered = true;
                if (first)
                    emit({SipAgentEvent::Type::Registered, status, aor, {}, {}, {}, 0, false});
                return;
            }
            registered = false;
            // No answer, 408 and 5xx count as unreachable, other failures as a refusal. The last
            // field of Refused is true for 401, 403 and 407, where the account itself was turned
            // down.
            if (unreachable(status, sip))
                emit({SipAgentEvent::Type::Unreachable, status, statusText(status, phrase), {}, {}, {}, 0, false});
            else
                emit({SipAgentEvent::Type::Refused,
                      status,
                      statusText(status, phrase),
                      {},
                      {},
                      {},
                      0,
                      status == 401 || status == 407 || status == 403});
            return;
        case nua_r_unregister:
            return;
        case nua_r_options:
            if (nh != ping || status < 200)
                return;
            // A server that replies 500 to OPTIONS is still there, unlike in the REGISTER case.
            // Refusals such as 404 also count as a sign of life.
            if (unreachable(status, sip) && status != 500)
                emit({SipAgentEvent::Type::Unreachable, status, statusText(status, phrase), {}, {}, {}, 0, false});
            else
                emit({SipAgentEvent::Type::ServerAlive, status, {}, {}, {}, {}, 0, false});
            return;
        case nua_i_invite:
            // An INVITE on a dial's handle belongs to the call we placed ourselves; on any other
            // handle it is a new offer.
            if (const auto d = dials.find(nh); d != dials.end()) {
                // The telephone puts us on hold while it calls the number: agree, still silent.
                const std::string sdp = "v=0\r\no=- 1 2 IN IP4 " + localHost + "\r\ns=-\r\nc=IN IP4 " + localHost
                                        + "\r\nt=0 0\r\nm=audio 9 RTP/AVP 0 8\r\na=inactive\r\n";
                // The description repeats the first one with its version raised from 1 to 2, as
                // SDP asks of a changed session.
                nua_respond(nh, SIP_200_OK, SIPTAG_CONTENT_TYPE_STR("application/sdp"), SIPTAG_PAYLOAD_STR(sdp.c_str()),
                            TAG_END());
                return;
            }
            return offered(nh, sip);
        case nua_i_cancel:
            return cancelled(nh, sip);
        case nua_r_invite:
            if (const auto d = dials.find(nh); d != dials.end() && status >= 300) {
                if ((status == 401 || status == 407) && authenticate(nh, status, sip))
                    return;
                // Kept for terminated(), which reports it when the stack gives up the call.
                d->second.status = status;
                d->second.phrase = statusText(status, phrase);
            }
            return;
        case nua_i_state: {
            // Stays -1 when the event carries no state, and then neither case below applies.
            int state = -1;
            tl_gets(tags, NUTAG_CALLSTATE_REF(state), TAG_END());
            if (state == nua_callstate_terminated)
                return terminated(nh);
            // The telephone has answered. This state can come again after a hold, and referred
            // keeps the REFER from being sent twice.
            if (state == nua_callstate_ready)
                if (const auto d = dials.find(nh); d != dials.end() && !d->second.referred) {
                    d->second.referred = true;
                    d->second.since = Clock::now();
                    nua_refer(nh, SIPTAG_REFER_TO_STR(d->second.target.c_str()), TAG_END());
                }
            return;
        }
        case nua_r_refer:
            if (const auto d = dials.find(nh); d != dials.end() && status >= 200) {
                if ((status == 401 || status == 407) && authenticate(nh, status, sip))
                    return;
                // DialDone goes out as soon as the telephone accepts the transfer; how its own
                // call ends is not part of it. Our call stays up until a NOTIFY or expire() ends
                // it.
                if (status < 300)
                    finishDial(nh, d->second, 0, {});
                else {
                    finishDial(nh, d->second, status, statusText(status, phrase));
                    // The telephone is still connected to us after refusing, so the call has to be
                    // ended.
                    nua_bye(nh, TAG_END());
                }
            }
            return;
        case nua_i_notify:
            // The telephone reports how its call to the number goes; once it is answered or
            // has failed, our part is over.
            if (const auto d = dials.find(nh); d != dials.end() && sip && sip->sip_payload) {
                // Copied with its length, as the payload need not end in a zero.
                const std::string frag(sip->sip_payload->pl_data, sip->sip_payload->pl_len);
                const auto space = frag.find(' ');
                // Reads the code after the first space: "SIP/2.0 180 Ringing" gives 180 and the
                // call stays, "SIP/2.0 200 OK" gives 200 and ends it. Text without a space gives
                // 0.
                const int code = space == std::string::npos ? 0 : std::atoi(frag.c_str() + space + 1);
                if (code >= 200)
                    nua_bye(nh, TAG_END());
            }
            return;
        // Nothing to do yet: the terminated state that follows does the cleaning up.
        case nua_i_bye:
        case nua_r_bye:
            return;
        case nua_r_shutdown:
            // Lower values only report progress. shutdownDone tells teardown() that the stack may
            // be destroyed.
            if (status >= 200) {
                shutdownDone = true;
                su_root_break(root);
            }
            return;
        default:
            // Requests we have no use for get an answer from the stack; handles it made for
            // them and left to us are let go.
            if (event == nua_i_error && nh && nh != reg && nh != ping && !offers.count(nh) && !dials.count(nh))
                nua_handle_destroy(nh);
            return;
        }
    }
};

SipAgent::SipAgent(SipAccount account, Sink sink) : m_core(std::make_unique<Core>())
{
    m_core->account = std::move(account);
    m_core->sink = std::move(sink);
}

// The stop order is posted before stopping is set, since post() drops orders afterwards. If the
// thread is still looking up the server, the order waits in the queue until the loop runs. The
// join keeps Core alive for as long as the thread uses it, so the agent must not be destroyed from
// within the sink.
SipAgent::~SipAgent()
{
    if (m_core->thread.joinable()) {
        Core* core = m_core.get();
        core->post([core] { core->stop(); });
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            core->stopping = true;
        }
        m_core->thread.join();
    }
}

// To be called once per agent: assigning to a std::thread that is still joinable ends the program.
void SipAgent::start()
{
    Core* core = m_core.get();
    // Orders may come before the thread runs: the wake-up is there from the start.
    core->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_core->thread = std::thread([core] {
        const std::string failure = core->run();
        // Sent when the clean-up is done and as the last act of the thread; later orders are
        // dropped.
        if (!failure.empty())
            core->emit({SipAgentEvent::Type::Failed, 0, failure, {}, {}, {}, 0, false});
    });
}

void SipAgent::registerAgain()
{
    Core* core = m_core.get();
    core->post([core] { core->doRegister(); });
}

void SipAgent::keepAlive()
{
    Core* core = m_core.get();
    core->post([core] { core->doPing(); });
}

void SipAgent::dial(int dialId, const std::string& targetUri)
{
    Core* core = m_core.get();
    // The order runs later on the other thread, so it holds its own copy of the target.
    core->post([core, dialId, targetUri] { core->doDial(dialId, targetUri); });
}

// May be called at any time from any thread. Until the local address is found the result is ":0".
std::string SipAgent::localAddress() const
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    const std::string& h = m_core->localHost;
    return (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + std::to_string(m_core->localPort);
}

} // namespace callerid
