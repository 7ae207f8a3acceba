/*
 * Serves benchmark downloads over TLS on the loopback interface, behind a small HTTP proxy that
 * tunnels to one fixed target and answers other requests with 403. Each accepted connection gets a
 * thread, which reads the proxy request, does the TLS handshake and then answers requests in turn
 * until the client closes, asks to close or an error occurs. Bodies come from a repeating byte
 * pattern whose length is in the URL, or from files of an optional directory. One lock guards the
 * open descriptors and the handler threads, which the destructor uses to end them.
 */
#include "ImageServer.h"

#include "LoopbackService.h"
#include "TestCertificateAuthority.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Byte p of a generated image is p % 251. As 251 is prime, blocks that lie a power of two apart
// never hold the same bytes.
constexpr int patternLength = 251;
// One SSL_write: OpenSSL cuts it into full-size records without another copy.
constexpr size_t writeSize = 1 << 20;
// Room for nearly sixteen full 16 KiB TLS records per system call.
constexpr int socketWriteSize = 256 * 1024;
// Bounds the proxy head and, checked before each read, the bytes gathered for a TLS request head.
constexpr size_t maximumHeadSize = 64 * 1024;
constexpr std::string_view tunnelTarget = "account.quorvessa.example:443";
constexpr std::string_view generatedPrefix = "/bench/";
constexpr std::string_view filePrefix = "/bench/files/";

// One write's worth of the pattern plus one spare period, so that a full write can start at any
// offset from 0 to 250 without wrapping. It is built on first use, which the language makes safe
// among the connection threads.
const std::string& pattern() {
    static const std::string bytes = [] {
        std::string period(writeSize + patternLength, '\0');
        for (size_t i = 0; i < period.size(); ++i)
            period[i] = char(i % patternLength);
        return period;
    }();
    return bytes;
}

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(what);
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL makes a client that has hung up
// a plain failure here instead of a SIGPIPE.
bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// SSL_write takes an int length, so larger sizes go out in pieces of at most writeSize. A size of
// 0 succeeds without touching data, which may then be null.
bool writeAll(SSL* ssl, const char* data, size_t size) {
    while (size > 0) {
        const int n = SSL_write(ssl, data, int(std::min(size, writeSize)));
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The proxy request is read byte by byte so that nothing of the TLS handshake behind it is taken from the socket.
std::optional<std::string> readProxyHead(int fd) {
    std::string head;
    while (head.size() < maximumHeadSize && !head.ends_with("\r\n\r\n")) {
        char c;
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        head += c;
    }
    // The loop also ends at the size limit, where a head without its blank line is refused.
    if (!head.ends_with("\r\n\r\n"))
        return std::nullopt;
    return head;
}

// The defaults stand for a request without a body on a connection that is kept open.
struct HttpRequest {
    std::string method, target;
    size_t bodyLength = 0;
    bool close = false;
};

// The four-iterator std::equal also compares the lengths; the uchar casts keep negative chars out
// of tolower.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower(uchar(x)) == std::tolower(uchar(y)); });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Takes a head with or without its closing blank line, which has no colon and is skipped. A
// request line without a space gives an empty target. Where a header is repeated, the later usable
// value wins.
HttpRequest parseHead(std::string_view head) {
    HttpRequest request;
    size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const size_t space = requestLine.find(' ');
    request.method = std::string(requestLine.substr(0, space));
    if (space != std::string_view::npos) {
        const std::string_view rest = requestLine.substr(space + 1);
        request.target = std::string(rest.substr(0, rest.find(' ')));
    }
    while (lineEnd != std::string_view::npos && lineEnd + 2 < head.size()) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(start, lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        // from_chars leaves bodyLength as it was when the value is no number or too large, so such
        // a header counts as no body.
        if (equalsIgnoringCase(name, "Content-Length"))
            std::from_chars(value.data(), value.data() + value.size(), request.bodyLength);
        else if (equalsIgnoringCase(name, "Connection"))
            request.close = equalsIgnoringCase(value, "close");
    }
    return request;
}

// Reads one request head over TLS, keeping what follows it in `inbox`; skips a request body.
std::optional<HttpRequest> readRequest(SSL* ssl, std::string& inbox) {
    char buffer[16 * 1024];
    size_t end;
    while ((end = inbox.find("\r\n\r\n")) == std::string::npos) {
        if (inbox.size() > maximumHeadSize)
            return std::nullopt;
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        inbox.append(buffer, size_t(n));
    }
    // The head is passed with the line break of its last header but without the blank line; the
    // erase then removes all four bytes of the terminator.
    HttpRequest request = parseHead(std::string_view(inbox).substr(0, end + 2));
    inbox.erase(0, end + 4);
    while (inbox.size() < request.bodyLength) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        inbox.append(buffer, size_t(n));
    }
    // Only the body goes; bytes of a following request that arrived early stay for the next call.
    inbox.erase(0, request.bodyLength);
    return request;
}

// Reads the length from the target: "/bench/1048576.dmg" gives 1048576. Signs of zero or less,
// other characters and overflow give nullopt. The prefix ends in a slash and the suffix has none,
// so they cannot overlap and the subtraction cannot wrap.
std::optional<qint64> generatedSize(std::string_view target) {
    if (!target.starts_with(generatedPrefix) || !target.ends_with(".dmg"))
        return std::nullopt;
    const std::string_view digits = target.substr(generatedPrefix.size(), target.size() - generatedPrefix.size() - 4);
    qint64 size = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || size <= 0)
        return std::nullopt;
    return size;
}

// A plain name: no separator, no leading dot, nothing a shell or a path would read differently.
bool isPlainName(std::string_view name) {
    return !name.empty() && name.front() != '.' && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(uchar(c)) || c == '.' || c == '_' || c == '-';
    });
}

// A served file, mapped whole.
class MappedFile final {
public:
    // Leaves valid false on failure instead of throwing, so that the caller can answer 404.
    explicit MappedFile(const std::string& path) {
        // O_NOFOLLOW refuses a symbolic link as the last path component; the fstat below then
        // admits regular files only.
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status {};
        if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
            return;
        size = size_t(status.st_size);
        valid = true;
        // mmap rejects a length of 0, so an empty file stays valid with null data.
        if (size == 0)
            return;
        void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapping == MAP_FAILED) {
            valid = false;
            return;
        }
        data = static_cast<const char*>(mapping);
        ::madvise(mapping, size, MADV_SEQUENTIAL);
    }
    // data is set only after a successful mapping, and fd is closed on the failure paths too.
    ~MappedFile() {
        if (data)
            ::munmap(const_cast<char*>(data), size);
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would unmap the memory and close the descriptor twice.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool valid = false;
    const char* data = nullptr;
    size_t size = 0;

private:
    int fd = -1;
};

// The length is stated even when it is 0, so the client knows where the answer ends and can reuse
// the connection.
std::string head(int status, const char* reason, qint64 length) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + ' ' + reason + "\r\n";
    if (status == 200)
        text += "Content-Type: application/octet-stream\r\n";
    return text + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Each piece starts at the pattern offset of its position in the image. After the first 1048576
// bytes the next piece starts at 1048576 % 251 = 149, so the sequence runs on unbroken.
bool sendGenerated(SSL* ssl, qint64 size) {
    const std::string& bytes = pattern();
    for (qint64 sent = 0; sent < size;) {
        const size_t piece = size_t(std::min<qint64>(writeSize, size - sent));
        if (!writeAll(ssl, bytes.data() + sent % patternLength, piece))
            return false;
        sent += qint64(piece);
    }
    return true;
}

// Answers one request; false when the connection is broken.
bool respond(SSL* ssl, const HttpRequest& request, const std::string& directory) {
    // HEAD gets the same head as GET, with the full length but no body.
    const bool withBody = request.method == "GET";
    if (!withBody && request.method != "HEAD") {
        const std::string answer = head(405, "Method Not Allowed", 0);
        return writeAll(ssl, answer.data(), answer.size());
    }
    const std::string_view target = request.target;
    // A matching name whose file cannot be opened falls through to the 404 below; it is not tried
    // as a generated size.
    if (!directory.empty() && target.starts_with(filePrefix) && isPlainName(target.substr(filePrefix.size()))) {
        const MappedFile file(directory + '/' + std::string(target.substr(filePrefix.size())));
        if (file.valid) {
            const std::string answer = head(200, "OK", qint64(file.size));
            return writeAll(ssl, answer.data(), answer.size()) && (!withBody || writeAll(ssl, file.data, file.size));
        }
    } else if (const std::optional<qint64> size = generatedSize(target)) {
        const std::string answer = head(200, "OK", *size);
        return writeAll(ssl, answer.data(), answer.size()) && (!withBody || sendGenerated(ssl, *size));
    }
    const std::string answer = head(404, "Not Found", 0);
    return writeAll(ssl, answer.data(), answer.size());
}

// Records are gathered into large socket writes: one system call per record costs more than the copy.
bool attachSocket(SSL* ssl, int connection) {
    BIO* socket = BIO_new_socket(connection, BIO_NOCLOSE);
    BIO* buffer = BIO_new(BIO_f_buffer());
    // The read side and the write chain each own a reference to the socket BIO, hence the extra
    // one taken last, when nothing else can fail.
    if (!socket || !buffer || BIO_set_write_buffer_size(buffer, socketWriteSize) != 1 || !BIO_up_ref(socket)) {
        BIO_free(socket);
        BIO_free(buffer);
        return false;
    }
    // From here SSL_free releases both BIOs. BIO_NOCLOSE leaves the descriptor itself to serve.
    SSL_set0_rbio(ssl, socket);
    SSL_set0_wbio(ssl, BIO_push(buffer, socket));
    return true;
}

// Carries the certificate and key from Qt to OpenSSL as PEM text and checks that they belong
// together.
std::unique_ptr<ssl_ctx_st, void (*)(ssl_ctx_st*)> makeContext(const TestCertificateAuthority& authority) {
    std::unique_ptr<ssl_ctx_st, void (*)(ssl_ctx_st*)> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    check(context != nullptr, "TLS context");
    const QByteArray certificatePem = authority.serverCertificate.toPem();
    const QByteArray keyPem = authority.serverKey.toPem();
    BIO* certificateBio = BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size()));
    X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    BIO_free(certificateBio);
    BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    const bool ok = certificate && key && SSL_CTX_use_certificate(context.get(), certificate) == 1 &&
                    SSL_CTX_use_PrivateKey(context.get(), key) == 1 && SSL_CTX_check_private_key(context.get()) == 1;
    // The context holds its own references. Freeing ours before the check keeps them from leaking
    // when it throws.
    X509_free(certificate);
    EVP_PKEY_free(key);
    check(ok, "TLS certificate");
    // Every benchmark connection is new; tickets would only cost a write after each handshake.
    SSL_CTX_set_num_tickets(context.get(), 0);
    return context;
}

} // namespace

// The acceptor thread starts last, because it uses the listener and its handlers use the context.
ImageServer::ImageServer(QString directory) : directory(std::move(directory)), context(nullptr, SSL_CTX_free) {
    const TestCertificateAuthority authority(LoopbackService::host);
    caPem = authority.caCertificatePem;
    context = makeContext(authority);

    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    check(listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(listener, 64) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0,
          "the image server cannot listen");
    // The address was bound with port 0, so the kernel chose a free port, which getsockname has
    // filled in.
    port = ntohs(address.sin_port);
    acceptor = std::thread([this] { acceptConnections(); });
}

// The order matters: the shutdown wakes the blocked accept, and once the acceptor is joined no
// connection or handler can be added. Only then is the listener closed and the remaining
// connections cut off, which ends their blocked reads and writes.
ImageServer::~ImageServer() {
    stopping = true;
    ::shutdown(listener, SHUT_RDWR);
    acceptor.join();
    ::close(listener);
    std::vector<std::thread> running;
    {
        const std::lock_guard guard(lock);
        for (int connection : open)
            ::shutdown(connection, SHUT_RDWR);
        // The threads are moved out and joined without the lock, since each handler takes it at
        // its end and would otherwise wait for ever.
        running.swap(handlers);
    }
    for (std::thread& handler : running)
        handler.join();
}

void ImageServer::acceptConnections() {
    while (!stopping) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // Interrupted or aborted connections are retried; other errors, such as the one after
            // the destructor's shutdown, end the thread.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Held over both steps, so the descriptor and its thread are recorded together. Finished
        // threads stay in handlers until the destructor joins them.
        const std::lock_guard guard(lock);
        open.insert(connection);
        handlers.emplace_back([this, connection] { serve(connection); });
    }
}

void ImageServer::serve(int connection) {
    const std::optional<std::string> proxyHead = readProxyHead(connection);
    // An unreadable proxy head becomes an empty request, which is no tunnel, and the connection is
    // closed without an answer.
    const HttpRequest proxyRequest = proxyHead ? parseHead(*proxyHead) : HttpRequest{};
    const bool tunnel = proxyRequest.method == "CONNECT" && proxyRequest.target == tunnelTarget;
    if (proxyHead && !tunnel)
        sendAll(connection, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    if (tunnel && sendAll(connection, "HTTP/1.1 200 Connection established\r\n\r\n")) {
        SSL* ssl = SSL_new(context.get());
        if (ssl && attachSocket(ssl, connection) && SSL_accept(ssl) == 1) {
            const std::string root = QFile::encodeName(directory).toStdString();
            std::string inbox;
            while (const std::optional<HttpRequest> request = readRequest(ssl, inbox)) {
                // The flush sends what still sits in the write buffer. Without it the client would
                // wait for the end of the answer while this thread waits for the next request.
                if (!respond(ssl, *request, root) || BIO_flush(SSL_get_wbio(ssl)) != 1 || request->close)
                    break;
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ERR_clear_error();
    }
    // Erased and closed under one lock: the kernel may reuse the number at once, and neither the
    // destructor's shutdown nor this erase may then hit a newer connection.
    const std::lock_guard guard(lock);
    open.erase(connection);
    ::close(connection);
}
