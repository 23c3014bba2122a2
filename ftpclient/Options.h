// Tunables of a session: the deadline of every step and the size limits that keep a
// misbehaving server from stalling a request or exhausting memory. Tests shorten the
// deadlines; the defaults suit real servers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ftpclient {

class RateLimit;

// How data connections are made.
enum class DataConnections : std::uint8_t {
    Passive,            // EPSV or PASV: the client connects to the server
    Active,             // EPRT or PORT: the server connects to a port the client listens on
    PassiveThenActive,  // passive until the server refuses it or its port cannot be reached
};

struct Options {
    std::chrono::milliseconds connect_timeout{20'000};   // name resolution and each TCP connect
    std::chrono::milliseconds reply_timeout{30'000};     // each reply as a whole, each TLS handshake
    std::chrono::milliseconds login_timeout{60'000};     // connect, TLS and login as a whole
    std::chrono::milliseconds data_timeout{30'000};      // inactivity on a data connection
    std::chrono::milliseconds quit_timeout{1'000};       // QUIT when a connection is closed
    std::chrono::milliseconds progress_interval{20};     // data notifications are summed over this

    std::size_t max_reply_line = 16 * 1024;
    std::size_t max_reply_bytes = 256 * 1024;
    std::uint64_t max_listing_bytes = 256ull * 1024 * 1024;
    // A listing costs 64 bytes per entry (FileEntry), plus the name's own allocation when
    // it is longer than 15 bytes, plus the raw listing while it is parsed; at the limit
    // that is about 320 MB for short names.
    std::size_t max_listing_entries = 5'000'000;
    std::size_t max_link_probes = 64;                    // CWD probes per listing to classify links
    std::size_t transfer_buffer = 1024 * 1024;           // one buffer per transfer

    // Every command waits for the reply to the one before it, for a server (or something
    // on the path) that loses commands sent ahead of a reply. Off: commands whose answers
    // cannot change the next ones go out together.
    bool one_command_at_a_time = false;
    // On a login's first commands sent together: the reply to one behind another that has
    // not started to come this long after the reply before it was dropped by the server,
    // which is then served one command at a time (see Session::dropsCommandsSentTogether).
    std::chrono::milliseconds flight_reply_bound{1'000};

    DataConnections data_connections = DataConnections::Passive;
    // The ports active mode listens on, first to last; both 0: any port the system gives.
    std::uint16_t active_port_first = 0;
    std::uint16_t active_port_last = 0;

    // The most bytes per second of one transfer's data, down and up; 0: no limit.
    std::uint64_t download_limit = 0;
    std::uint64_t upload_limit = 0;
    // Limits that every session given the same object shares (all of a queue's
    // transfers); null: none.
    std::shared_ptr<RateLimit> shared_download_limit;
    std::shared_ptr<RateLimit> shared_upload_limit;

    std::string anonymous_password = "guest@example.com";
    std::string ca_file;                                 // extra trusted CA certificates (PEM)
    // The iconv name of the code page of a server whose names are not UTF-8 (it does not
    // announce UTF8 and lists names that are not valid UTF-8). Empty: detected from the
    // first such listing (NameCharsetDetector.h), windows-1252 when the detector is not
    // sure.
    std::string name_encoding;
    // With name_encoding empty: the code page detected before for this server (by another
    // login), used as detected without asking the detector again.
    std::string detected_name_encoding;
};

}  // namespace ftpclient
