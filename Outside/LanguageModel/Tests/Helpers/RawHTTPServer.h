// A server on 127.0.0.1 that answers each connection with whatever bytes a test hands it, for
// the ways a model server can go wrong below HTTP: an answer cut short, one trickled a byte at a
// time, a TLS handshake with a certificate nobody trusts. Each connection takes the next queued
// reply; the request is read (head and Content-Length body) before it runs.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace outside::lm::testing {

class RawHTTPServer {
public:
    // Writes to the connection; false once the peer is gone or the server stops.
    using Send = std::function<bool(std::string_view)>;
    using Reply = std::function<void(const Send& send, const std::function<bool()>& stopping)>;

    // With `tls`, connections are TLS with a freshly made self-signed certificate.
    explicit RawHTTPServer(bool tls = false) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (tls) context_ = selfSignedContext();
        thread_ = std::thread([this] { serve(); });
    }

    ~RawHTTPServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        if (context_) SSL_CTX_free(context_);
    }

    std::string endpoint() const { return std::string(context_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/v1"; }
    void reply(Reply r) {
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(r));
    }
    int connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }

private:
    static SSL_CTX* selfSignedContext() {
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        X509* certificate = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        X509_sign(certificate, key, EVP_sha256());
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(context, certificate);
        SSL_CTX_use_PrivateKey(context, key);
        X509_free(certificate);
        EVP_PKEY_free(key);
        return context;
    }

    bool stopping() const {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    void serve() {
        while (true) {
            int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            Reply reply;
            {
                std::lock_guard lock(mutex_);
                ++connections_;
                if (!replies_.empty()) {
                    reply = std::move(replies_.front());
                    replies_.pop_front();
                }
            }
            if (context_) {
                SSL* tls = SSL_new(context_);
                SSL_set_fd(tls, connection);
                SSL_accept(tls);  // the client refuses the certificate, which is the point
                SSL_free(tls);
                ERR_clear_error();
            } else {
                readRequest(connection);
                Send send = [this, connection](std::string_view bytes) {
                    return !stopping() && ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
                };
                if (reply) reply(send, [this] { return stopping(); });
            }
            ::close(connection);
        }
    }

    // Reads the head and a Content-Length body, for at most a few seconds.
    static void readRequest(int connection) {
        std::string request;
        char buffer[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::size_t wanted = std::string::npos;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{connection, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<std::size_t>(got));
            auto end = request.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            if (wanted == std::string::npos) {
                std::size_t length = 0;
                auto at = request.find("Content-Length: ");
                if (at != std::string::npos && at < end) length = std::stoul(request.substr(at + 16));
                wanted = end + 4 + length;
            }
            if (request.size() >= wanted) return;
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    SSL_CTX* context_ = nullptr;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::deque<Reply> replies_;
    int connections_ = 0;
    bool stopping_ = false;
};

}  // namespace outside::lm::testing
