// Listings and transfers of the SFTP session. A transfer keeps SshOptions::window reads
// or writes in flight and takes their replies in the order it sent them; a short read
// asks for the rest at once, so bytes reach the sink in file order.
//
// Events: like the FTP session's, a transfer reports three command exchanges before its
// data (OPEN, FSTAT, and the first requests of data with their first reply's header),
// then only the file's bytes, so that progress counts file bytes.
#include "sftpclient/Session.h"

#include "ftpclient/Error.h"
#include "ftpclient/SearchPattern.h"
#include "ftpclient/Throttle.h"

#include <deque>

namespace sftpclient {

using ftpclient::Errc;
using ftpclient::Event;

namespace {

// Data events summed over the progress interval, as the FTP session reports them.
class Meter {
public:
    Meter(ftpclient::EventSink& sink, Event e, std::chrono::milliseconds interval)
        : m_sink(sink), m_event(e), m_interval(interval), m_last(std::chrono::steady_clock::now())
    {
    }
    ~Meter() { flush(); }
    void add(std::uint64_t n)
    {
        m_pending += n;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last >= m_interval) {
            m_last = now;
            flush();
        }
    }
    void flush()
    {
        if (m_pending && m_sink)
            m_sink(m_event, m_pending);
        m_pending = 0;
    }

private:
    ftpclient::EventSink& m_sink;
    Event m_event;
    std::chrono::milliseconds m_interval;
    std::chrono::steady_clock::time_point m_last;
    std::uint64_t m_pending = 0;
};

}  // namespace

struct Session::InFlight {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::shared_ptr<Pending> pending;
};

asio::awaitable<std::error_code> Session::list(std::string directory, std::string mask,
                                               std::vector<ftpclient::FileEntry>& out)
{
    out.clear();
    if (auto e = precheck(directory))
        co_return e;
    emit(Event::SendingRequest);
    std::uint32_t id = 0;
    Writer w = begin(Packet::Opendir, id);
    w.str(wirePath(directory));
    trace(true, "OPENDIR " + directory);
    Reply r;
    if (auto e = co_await call(w, id, r))
        co_return e;
    emit(Event::RequestSent, directory.size() + 13);
    emit(Event::ReceivingResponse);
    if (r.type != Packet::Handle) {
        auto e = statusOf(r, directory.empty() ? "." : directory);
        co_return e ? e : std::error_code(Errc::protocol_error);
    }
    const std::string handle(Reader(r.body).str());

    Meter meter(m_sink, Event::ResponseReceived, m_options.progress_interval);
    std::vector<std::size_t> links;
    std::error_code ec;
    for (;;) {
        Writer rd = begin(Packet::Readdir, id);
        rd.str(handle);
        if ((ec = co_await call(rd, id, r)))
            break;
        meter.add(r.body.size() + 9);
        if (r.type == Packet::Status) {
            Reader st(r.body);
            if (static_cast<Status>(st.u32()) != Status::Eof)
                ec = statusOf(r, directory);
            break;
        }
        if (r.type != Packet::Name) {
            ec = Errc::protocol_error;
            break;
        }
        Reader in(r.body);
        const std::uint32_t count = in.u32();
        for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
            const std::string_view name = in.str();
            in.str();   // the long name: a text for people, not read
            const Attributes a = in.attrs();
            if (!in.ok() || name == "." || name == ".." || name.empty() ||
                name.find_first_of(std::string_view("/\r\n\0", 4)) != std::string_view::npos)
                continue;
            if (!ftpclient::matchesMask(mask, name))
                continue;
            if (out.size() >= m_options.max_listing_entries) {
                ec = Errc::listing_too_large;
                break;
            }
            ftpclient::FileEntry e;
            e.name = std::string(name);
            e.directory = a.isDirectory();
            e.special = a.isSpecial();
            e.size = e.special ? 0 : a.size.value_or(0);
            e.sizeExact = a.size.has_value() && !e.special;
            if (a.mtime)
                e.mtime = *a.mtime;
            if (a.isLink())
                links.push_back(out.size());
            out.push_back(std::move(e));
        }
        if (!in.ok() && !ec)
            ec = Errc::protocol_error;
        if (ec)
            break;
    }
    if (!ec) {
        // What each link points to, all asked at once: a link to a folder is a folder.
        const std::string base = directory.empty() ? std::string() : wirePath(directory) + "/";
        std::vector<std::shared_ptr<Pending>> asked;
        for (std::size_t at : links) {
            Writer st = begin(Packet::Stat, id);
            st.str(base + out[at].name);
            asked.push_back(send(st, id));
        }
        for (std::size_t i = 0; i < asked.size() && !ec; ++i) {
            if ((ec = co_await wait(asked[i], r, m_options.reply_timeout)))
                break;
            if (r.type != Packet::Attrs)
                continue;   // a dangling link stays a file of its own size
            const Attributes a = Reader(r.body).attrs();
            auto& e = out[links[i]];
            e.directory = a.isDirectory();
            e.special = a.isSpecial();
            if (e.special) {
                e.size = 0;
                e.sizeExact = false;
            } else if (a.size) {
                e.size = *a.size;
            }
            if (a.mtime)
                e.mtime = *a.mtime;
        }
    }
    if (!m_broken)
        co_await closeHandle(handle);
    if (ec)
        out.clear();
    co_return ec;
}

asio::awaitable<std::error_code> Session::statHandle(const std::string& handle, std::optional<std::uint64_t>& size)
{
    std::uint32_t id = 0;
    Writer fs = begin(Packet::Fstat, id);
    fs.str(handle);
    Reply r;
    if (auto e = co_await call(fs, id, r))
        co_return e;
    exchangeEvents(handle.size() + 13, r.body.size() + 9);
    size = r.type == Packet::Attrs ? Reader(r.body).attrs().size : std::nullopt;
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::retrieve(std::string path, ftpclient::DataSink& sink, std::uint64_t offset)
{
    const auto hint = std::exchange(m_sizeHint, std::nullopt);
    if (auto e = precheck(path))
        co_return e;
    std::string handle;
    if (auto e = co_await open(path, kOpenRead, handle))
        co_return e;
    std::optional<std::uint64_t> size;
    if (auto e = co_await statHandle(handle, size))
        co_return e;
    if (!size)
        size = hint;
    if (size && offset > *size) {
        co_await closeHandle(handle);
        co_return Errc::data_too_long;   // the local part is longer than the file
    }
    if (offset)
        trace(true, "READ from " + std::to_string(offset));

    Meter meter(m_sink, Event::DataReceived, m_options.progress_interval);
    ftpclient::Throttle throttle(m_rateTimer, m_options, ftpclient::Throttle::Way::Down);
    std::uint32_t id = 0;
    Reply r;
    std::deque<InFlight> flight;
    std::uint64_t next = offset;      // the next offset to ask for
    std::uint64_t written = offset;   // bytes in the sink so far, as a file offset
    bool askedPastEnd = false;        // the read that finds the end has gone out
    bool ended = false;
    auto ask = [&](std::uint64_t at, std::uint32_t len, bool front) {
        Writer rd = begin(Packet::Read, id);
        rd.str(handle).u64(at).u32(len);
        InFlight f{at, len, send(rd, id)};
        front ? flight.push_front(std::move(f)) : flight.push_back(std::move(f));
    };
    auto refill = [&]() {
        while (flight.size() < m_ssh.window && !askedPastEnd && !ended) {
            std::uint32_t len = m_readChunk;
            if (size && next >= *size) {
                askedPastEnd = true;   // one read at the end: EOF proves the file ends there
            } else if (size) {
                len = static_cast<std::uint32_t>(std::min<std::uint64_t>(len, *size - next));
            }
            ask(next, len, false);
            next += len;
        }
    };
    std::error_code ec;
    refill();
    bool started = false;
    while (!flight.empty()) {
        InFlight f = std::move(flight.front());
        flight.pop_front();
        if ((ec = co_await wait(f.pending, r, m_options.data_timeout)))
            break;
        if (r.type == Packet::Status) {
            Reader st(r.body);
            if (static_cast<Status>(st.u32()) != Status::Eof) {
                ec = statusOf(r, path);
                break;
            }
            if (size && f.offset < *size) {
                ec = Errc::data_truncated;   // the file ended before its size
                break;
            }
            ended = true;
            continue;   // reads already sent past the end end likewise
        }
        if (r.type != Packet::Data || ended) {
            ec = ended ? Errc::data_too_long : Errc::protocol_error;
            break;
        }
        Reader in(r.body);
        const std::string_view data = in.str();
        if (!in.ok() || data.size() > f.length || f.offset != written) {
            ec = Errc::protocol_error;
            break;
        }
        if (data.empty()) {
            ec = Errc::protocol_error;   // no progress and no end: a server that would loop
            break;
        }
        if (size && f.offset + data.size() > *size) {
            ec = Errc::data_too_long;    // the file grew while it was read
            break;
        }
        if (!started) {
            started = true;
            exchangeEvents(flight.size() * (handle.size() + 25), 13);
        }
        if ((ec = sink.write(data.data(), data.size())))
            break;
        written += data.size();
        meter.add(data.size());
        co_await throttle.keep(data.size());
        if (data.size() < f.length)
            ask(f.offset + data.size(), static_cast<std::uint32_t>(f.length - data.size()), true);
        refill();
    }
    meter.flush();
    if (!ec && size && written != *size)
        ec = Errc::data_truncated;
    // Replies still due are read past, so the stream stays in step for the next request.
    for (auto& f : flight)
        if (!m_broken)
            co_await wait(f.pending, r, m_options.data_timeout);
    if (!m_broken)
        co_await closeHandle(handle);
    co_return ec;
}

asio::awaitable<std::error_code> Session::store(std::string path, ftpclient::DataSource& source)
{
    co_return co_await storeAt(path, source, 0, false);
}

asio::awaitable<std::error_code> Session::storeAt(std::string path, ftpclient::DataSource& source,
                                                  std::uint64_t offset, bool append)
{
    if (auto e = precheck(path))
        co_return e;
    std::uint32_t flags = kOpenWrite | kOpenCreate;
    if (append)
        flags |= kOpenAppend;
    else if (offset == 0)
        flags |= kOpenTruncate;
    std::string handle;
    if (auto e = co_await open(path, flags, handle))
        co_return e;
    {
        // The file as opened: where an append starts.
        std::optional<std::uint64_t> size;
        if (auto e = co_await statHandle(handle, size))
            co_return e;
        if (append)
            offset = size.value_or(offset);
    }
    if (offset)
        trace(true, "WRITE from " + std::to_string(offset));

    Meter meter(m_sink, Event::DataSent, m_options.progress_interval);
    ftpclient::Throttle throttle(m_rateTimer, m_options, ftpclient::Throttle::Way::Up);
    std::deque<InFlight> flight;
    std::vector<char> buf(throttle.piece(m_writeChunk));
    std::uint64_t at = offset;
    bool sourceDone = false;
    bool sent = false;   // the first write's reply has come
    std::error_code ec;
    Reply r;
    while (!ec && (!sourceDone || !flight.empty())) {
        while (!sourceDone && flight.size() < m_ssh.window) {
            std::size_t n = 0;
            if ((ec = source.read(buf.data(), buf.size(), n)))
                break;
            if (n == 0) {
                sourceDone = true;
                break;
            }
            co_await throttle.keep(n);
            std::uint32_t id = 0;
            Writer wr = begin(Packet::Write, id);
            wr.str(handle).u64(at).str(std::string_view(buf.data(), n));
            flight.push_back(InFlight{at, static_cast<std::uint32_t>(n), send(wr, id)});
            at += n;
        }
        if (ec || flight.empty())
            break;
        InFlight f = std::move(flight.front());
        flight.pop_front();
        if ((ec = co_await wait(f.pending, r, m_options.data_timeout)))
            break;
        if ((ec = statusOf(r, path)))
            break;
        if (!sent) {
            sent = true;
            exchangeEvents((flight.size() + 1) * (handle.size() + 25), r.body.size() + 9);
        }
        meter.add(f.length);
    }
    meter.flush();
    for (auto& f : flight)
        if (!m_broken)
            co_await wait(f.pending, r, m_options.data_timeout);
    if (m_broken)
        co_return ec ? ec : m_broken;
    // A server may refuse the file only when it is closed (a quota): that is the result.
    std::uint32_t id = 0;
    Writer cl = begin(Packet::Close, id);
    cl.str(handle);
    if (auto e = co_await call(cl, id, r))
        co_return ec ? ec : e;
    if (!ec)
        ec = statusOf(r, path);
    co_return ec;
}

}  // namespace sftpclient
