#include "commands/updater.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "base/text.hpp"
#include "common/base64_decode.hpp"
#include "common/child_process.hpp"
#include "commands/installer_name.hpp"
#include "common/utf8_lossy.hpp"

namespace quennet {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kExitDelay = 900ms;

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

// The slot the setup step registered; it is always there once a window exists.
std::shared_ptr<UpdateSlot> slot_of(wvl::CommandCall& call) {
    auto slot = call.app().managed<UpdateSlot>();
    if (!slot) call.reject("state not managed for field `slot` on command `" + call.name() + "`");
    return slot;
}

// mkdir -p with mode 0777 before the umask; an existing directory is fine.
int make_directories(const fs::path& dir) {
    if (mkdir(dir.c_str(), 0777) == 0) return 0;
    int e = errno;
    if (e == ENOENT && dir.has_parent_path() && dir.parent_path() != dir) {
        if (int pe = make_directories(dir.parent_path())) return pe;
        if (mkdir(dir.c_str(), 0777) == 0) return 0;
        e = errno;
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return e;
}

// Appends everything, again after a short write. Gives 0 or an error text.
base::Result<void, std::string> append_all(const fs::path& path, const unsigned char* data, std::size_t n) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return base::err(base::os_error_text(errno));
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            close(fd);
            return base::err(base::os_error_text(e));
        }
        if (w == 0) {
            close(fd);
            return base::err(std::string("failed to write whole buffer"));
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    close(fd);
    return {};
}

// Room for the next piece. Between two pieces the loop waits for the page;
// the file system's room for the next one (as large as the last, within the
// announced size) is reserved then, beyond the end of the file, whose size
// and bytes stay as they are, so that the next append only copies. It runs
// when the loop is idle after the answer and is dropped when any update
// command comes first, so that it never overlaps one. Main thread only.
struct RoomAhead {
    guint source = 0;
    fs::path path;
    std::uint64_t at = 0;
    std::uint64_t length = 0;
};
RoomAhead room_ahead;

void drop_room_ahead() {
    if (room_ahead.source) g_source_remove(room_ahead.source);
    room_ahead.source = 0;
}

gboolean reserve_room_ahead(gpointer) {
    room_ahead.source = 0;
    int fd = open(room_ahead.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return G_SOURCE_REMOVE;
    struct stat st {};
    // Only while the file is as the last piece left it.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == room_ahead.at)
        (void)fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(room_ahead.at),
                        static_cast<off_t>(room_ahead.length));
    close(fd);
    return G_SOURCE_REMOVE;
}

void reserve_room_when_idle(const fs::path& path, std::uint64_t received, std::uint64_t total, std::uint64_t piece) {
    drop_room_ahead();
    if (total <= received || piece == 0 || !g_main_context_is_owner(g_main_context_default())) return;
    room_ahead.path = path;
    room_ahead.at = received;
    room_ahead.length = std::min(piece, total - received);
    room_ahead.source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, reserve_room_ahead, nullptr, nullptr);
}

// How the installer at `path` starts, by its kind.
ChildCommand installer_start(const fs::path& path) {
    std::string name = path.filename().native();
    auto kind = installer_kind(name);
    if (kind == InstallerKind::Exe || kind == InstallerKind::Msi)
        return {path.native(), {"/S", "/UPDATE", "/R"}, true};
    if (kind == InstallerKind::AppImage) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) chmod(path.c_str(), 0755);
        return {path.native(), {}, true};
    }
    return {"xdg-open", {path.native()}, true};
}

}  // namespace

fs::path update_directory() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp ? tmp : "/tmp") / "pelko-update";
}

int update_percent(std::uint64_t received, std::uint64_t total) {
    if (total == 0) return -1;
    double p = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
    return p >= 100.0 ? 100 : static_cast<int>(p);
}

std::string update_progress_payload(std::uint64_t received, std::uint64_t total, int percent) {
    return "{\"received\":" + std::to_string(received) + ",\"total\":" + std::to_string(total) +
           ",\"percent\":" + std::to_string(percent) + "}";
}

wvl::Result<void> emit_update_progress(const wvl::App& app, std::uint64_t received, std::uint64_t total,
                                       int percent) {
    // Sent as text: the page sees the members in the order written.
    return app.emit_json("pelko://update-progress", update_progress_payload(received, total, percent));
}

void installer_exit_timer(wvl::App app) {
    std::this_thread::sleep_for(kExitDelay);
    app.exit(0);
}

void pelko_update_begin(wvl::CommandCall& call) {
    drop_room_ahead();
    auto slot = slot_of(call);
    if (!slot) return;
    auto filename = call.string_arg("filename");
    if (!filename) return call.reject(filename.error());
    auto total = call.opt_u64_arg("total");
    if (!total) return call.reject(total.error());

    auto name = clean_installer_name(*filename);
    if (!name) return call.reject(name.error());
    fs::path dir = update_directory();
    if (int e = make_directories(dir)) return call.reject(base::os_error_text(e));
    fs::path path = dir / *name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return call.reject(base::os_error_text(errno));
    close(fd);
    {
        std::lock_guard lock(slot->mutex);
        slot->download = InstallerDownload{path, total->value_or(0), 0};
    }
    call.resolve(path_text(path));
}

void pelko_update_chunk(wvl::CommandCall& call) {
    drop_room_ahead();
    wvl::App app = call.app();
    auto slot = slot_of(call);
    if (!slot) return;
    auto data = call.string_arg("data");
    if (!data) return call.reject(data.error());

    // Uninitialised on purpose: the decoder writes before anything reads.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[base64_decoded_capacity(data->size())]);
    auto size = decode_base64_into(*data, bytes.get());
    if (!size) return call.reject("bad base64");

    std::uint64_t received = 0, total = 0;
    fs::path path;
    {
        std::lock_guard lock(slot->mutex);
        if (!slot->download) return call.reject("no download in progress");
        InstallerDownload& d = *slot->download;
        auto appended = append_all(d.path, bytes.get(), *size);
        if (!appended) return call.reject(appended.error());
        d.received += *size;
        received = d.received;
        total = d.total;
        path = d.path;
    }
    reserve_room_when_idle(path, received, total, *size);
    bytes.reset();
    (void)emit_update_progress(app, received, total, update_percent(received, total));
    call.resolve(received);
}

void pelko_update_install(wvl::CommandCall& call) {
    drop_room_ahead();
    wvl::App app = call.app();
    auto slot = slot_of(call);
    if (!slot) return;
    InstallerDownload d;
    {
        std::lock_guard lock(slot->mutex);
        if (!slot->download) return call.reject("no download in progress");
        d = *slot->download;
    }
    struct stat st {};
    if (stat(d.path.c_str(), &st) != 0 || st.st_size == 0 || static_cast<std::uint64_t>(st.st_size) != d.received)
        return call.reject("incomplete download");
    if (d.total != 0 && d.total != d.received) return call.reject("size mismatch");

    auto pid = start_child(installer_start(d.path));
    if (!pid) return call.reject("Failed to start installer: " + pid.error());
    reap_when_done(*pid);
    try {
        std::thread(installer_exit_timer, app).detach();
    } catch (...) {
        // No thread for the delay: the installer runs already, so the
        // program still makes way for it, only at once.
        app.exit(0);
    }
    call.resolve(path_text(d.path));
}

}  // namespace quennet
