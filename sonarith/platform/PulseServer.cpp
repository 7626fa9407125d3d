/*
 * Asks a PulseAudio server for its sinks or sources, and carries sound to or from it on a thread
 * per stream. The device query opens a short-lived connection, runs two operations over it one
 * after the other and merges their answers. A stream is opened, started, stopped and closed in
 * that order; its thread moves one buffer at a time between the callback and the blocking simple
 * API. The thread and its owner share atomic flags: one asks the thread to quit, one tells that it
 * runs, one that the server connection failed.
 */
#include "sonarith/platform/PulseServer.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace sonarith::detail::pulse {

namespace {

// One connection to the server, for the calls of one question. Every operation is run to its end
// before the next begins; a server that does not answer within kAnswerTime counts as not there.
constexpr auto kAnswerTime = std::chrono::seconds(5);

// The deadline is set once, at construction, so connecting and all later operations share the same
// five seconds rather than getting five each.
class Connection {
public:
    Connection() : _deadline(std::chrono::steady_clock::now() + kAnswerTime) {
        _loop = pa_mainloop_new();
        if (!_loop) return;
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Sonarith");
        _context = pa_context_new_with_proplist(pa_mainloop_get_api(_loop), "Sonarith", props);
        pa_proplist_free(props);
        // Without autospawn, a query never launches a server. An early return leaves _ready false,
        // and the destructor still frees what was made.
        if (!_context || pa_context_connect(_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(_context);
            if (state == PA_CONTEXT_READY) {
                _ready = true;
                return;
            }
            // The context changes state only while the loop dispatches, so each wait for a new
            // state is one step.
            if (!PA_CONTEXT_IS_GOOD(state) || !step()) return;
        }
    }
    ~Connection() {
        // The context works through the loop's API, so it must go before the loop is freed.
        if (_context) {
            pa_context_disconnect(_context);
            pa_context_unref(_context);
        }
        if (_loop) pa_mainloop_free(_loop);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ready() const { return _ready; }
    pa_context* context() const { return _context; }

    // Runs the operation until it is done; false when the server went away meanwhile.
    bool run(pa_operation* operation) {
        if (!operation) return false;
        bool ok = true;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            if (!step() || !PA_CONTEXT_IS_GOOD(pa_context_get_state(_context))) {
                // Once cancelled, the operation no longer calls back with the pointer to the
                // caller's query.
                pa_operation_cancel(operation);
                ok = false;
                break;
            }
        }
        pa_operation_unref(operation);
        return ok;
    }

private:
    // One round of the loop, waiting at most until the deadline; false past it or on failure.
    bool step() {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            _deadline - std::chrono::steady_clock::now());
        // Returning here also keeps the timeout below from going negative, which would make the
        // loop wait without limit.
        if (left.count() <= 0) return false;
        if (pa_mainloop_prepare(_loop, int(left.count())) < 0) return false;
        if (pa_mainloop_poll(_loop) < 0) return false;
        return pa_mainloop_dispatch(_loop) >= 0;
    }

    std::chrono::steady_clock::time_point _deadline;
    pa_mainloop* _loop = nullptr;
    pa_context* _context = nullptr;
    bool _ready = false;
};

// Filled by the callbacks through their user pointer, so it must outlive the operation that is
// being run.
struct DeviceQuery {
    std::vector<Device> devices;
    std::string defaultName;
};

// A sink or a source as a device.
template <class Info> Device deviceOf(const Info& info) {
    Device d;
    d.index = info.index;
    d.name = info.name ? info.name : "";
    d.description = info.description ? info.description : d.name;
    d.channels = info.sample_spec.channels;
    d.rate = info.sample_spec.rate;
    return d;
}

} // namespace

// An empty list means the server answered and has no such device; nullopt means it could not be
// asked or did not finish answering, and a partly gathered list is then dropped.
std::optional<std::vector<Device>> devices(Direction direction) {
    Connection c;
    if (!c.ready()) return std::nullopt;
    DeviceQuery q;
    auto serverInfo = [](pa_context*, const pa_server_info* info, void* self) {
        auto* query = static_cast<DeviceQuery*>(self);
        if (info && info->default_sink_name) query->defaultName = info->default_sink_name;
    };
    auto serverInfoRecord = [](pa_context*, const pa_server_info* info, void* self) {
        auto* query = static_cast<DeviceQuery*>(self);
        if (info && info->default_source_name) query->defaultName = info->default_source_name;
    };
    const bool playback = direction == Direction::Playback;
    // The unary plus turns each lambda into a plain function pointer, giving both arms of the
    // conditional one type.
    if (!c.run(pa_context_get_server_info(c.context(), playback ? +serverInfo : +serverInfoRecord, &q)))
        return std::nullopt;
    bool ok;
    if (playback) {
        ok = c.run(pa_context_get_sink_info_list(
            c.context(),
            [](pa_context*, const pa_sink_info* info, int eol, void* self) {
                // The server calls this once for each sink, then a last time with eol set and no
                // info.
                if (eol || !info) return;
                static_cast<DeviceQuery*>(self)->devices.push_back(deviceOf(*info));
            },
            &q));
    } else {
        ok = c.run(pa_context_get_source_info_list(
            c.context(),
            [](pa_context*, const pa_source_info* info, int eol, void* self) {
                if (eol || !info) return;
                Device d = deviceOf(*info);
                // A monitor source records what a sink is playing, not an input.
                d.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
                static_cast<DeviceQuery*>(self)->devices.push_back(std::move(d));
            },
            &q));
    }
    if (!ok) return std::nullopt;
    std::sort(q.devices.begin(), q.devices.end(),
              [](const Device& a, const Device& b) { return a.index < b.index; });
    // The server names its default device rather than giving its index, so the match is by name.
    for (Device& d : q.devices)
        d.isDefault = d.name == q.defaultName;
    return q.devices;
}

// Returns an empty string on success, else the reason. No thread runs and no callback is made
// until start().
std::string Stream::open(Direction direction, const std::string& device, unsigned rate, unsigned channels,
                         unsigned frames, unsigned buffers, Callback callback, void* userData,
                         FailureHandler failed, void* failedUserData) {
    close();
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, uint8_t(channels)};
    if (!pa_sample_spec_valid(&format)) return "the server takes no such stream";
    const uint32_t bufferBytes = uint32_t(frames) * channels * sizeof(float);
    pa_buffer_attr attr;
    // The value -1 leaves a field to the server's own choice.
    attr.maxlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    if (direction == Direction::Playback) {
        // For example, 512 frames of 2 channels take 4096 bytes; 3 buffers make a target of 12288,
        // and a request for 1 is raised to 2, or 8192.
        attr.tlength = bufferBytes * std::max(buffers, 2u);
        attr.minreq = bufferBytes;
        attr.fragsize = uint32_t(-1);
    } else {
        attr.tlength = attr.minreq = uint32_t(-1);
        attr.fragsize = bufferBytes;
    }
    int error = 0;
    pa_simple* s = pa_simple_new(
        nullptr, "Sonarith", direction == Direction::Playback ? PA_STREAM_PLAYBACK : PA_STREAM_RECORD,
        device.empty() ? nullptr : device.c_str(),
        direction == Direction::Playback ? "Playback" : "Recording", &format, nullptr, &attr, &error);
    if (!s) return pa_strerror(error);
    _simple = s;
    _direction = direction;
    _rate = rate;
    _channels = channels;
    _frames = frames;
    _buffer.assign(std::size_t(frames) * channels, 0.0f);
    _callback = callback;
    _userData = userData;
    _failed = failed;
    _failedUserData = failedUserData;
    _broken.store(false);
    return "";
}

// Drops what is still queued, unlike stop(). The thread is joined before the stream it uses is
// freed, so this must not be called from the callback.
void Stream::close() {
    if (!_simple) return;
    _quit.store(true);
    if (_thread.joinable()) _thread.join();
    _running.store(false);
    pa_simple_free(static_cast<pa_simple*>(_simple));
    _simple = nullptr;
    _buffer.clear();
}

void Stream::start() {
    // A thread that ended by itself stays joinable, so start() does nothing until stop() has
    // joined it.
    if (!_simple || _thread.joinable()) return;
    _quit.store(false);
    // Set before the thread exists: a callback that ends at once clears it, and setting it later
    // would undo that.
    _running.store(true);
    _thread = std::thread(&Stream::run, this);
}

void Stream::stop() {
    if (!_thread.joinable()) return;
    _quit.store(true);
    _thread.join();
    _running.store(false);
    int error = 0;
    // Draining waits until the queued sound has played; a broken stream has nowhere to play it.
    if (_direction == Direction::Playback && !_broken.load())
        pa_simple_drain(static_cast<pa_simple*>(_simple), &error);
}

void Stream::run() {
    auto* s = static_cast<pa_simple*>(_simple);
    const std::size_t bytes = _buffer.size() * sizeof(float);
    int error = 0;
    while (!_quit.load()) {
        // At 512 frames and 48000 Hz the pause is 10666 microseconds, which bounds how late a quit
        // is noticed.
        if (_broken.load()) {
            // Nothing takes the sound any more: wait for the stop, at the pace of the buffers.
            std::this_thread::sleep_for(std::chrono::microseconds(uint64_t(_frames) * 1000000 / _rate));
            continue;
        }
        int end = 0;
        bool ok;
        if (_direction == Direction::Playback) {
            end = _callback(_buffer.data(), _frames, _userData);
            // The write blocks while the server's buffer is full, which paces the callback. The
            // last buffer is written too, then drained so it is heard.
            ok = pa_simple_write(s, _buffer.data(), bytes, &error) >= 0;
            if (ok && end) ok = pa_simple_drain(s, &error) >= 0;
        } else {
            ok = pa_simple_read(s, _buffer.data(), bytes, &error) >= 0;
            if (ok) end = _callback(_buffer.data(), _frames, _userData);
        }
        if (!ok) {
            // Set before the handler runs, so the handler sees it; later rounds only sleep, so the
            // handler is called once per open.
            _broken.store(true);
            if (_failed) _failed(_failedUserData);
            continue;
        }
        if (end) break;
    }
    _running.store(false);
}

std::optional<uint64_t> Stream::latency() const {
    if (!_simple || _broken.load()) return std::nullopt;
    int error = 0;
    const pa_usec_t usec = pa_simple_get_latency(static_cast<pa_simple*>(_simple), &error);
    // The library reports failure as this value, which would otherwise read as an enormous
    // latency.
    if (usec == pa_usec_t(-1)) return std::nullopt;
    return usec;
}

} // namespace sonarith::detail::pulse
