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
#include <optional>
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

// Appends everything, again after a short write, to the download's file,
// opened anew through its folder (it must still be there). Gives an error text.
base::Result<void, std::string> append_all(const InstallerDownload& d, const unsigned char* data, std::size_t n) {
    auto file = d.folder->open_file(d.name, O_WRONLY | O_APPEND);
    if (!file) return base::err(base::os_error_text(file.error()));
    if (int e = base::write_all(file->get(), data, n); e != 0)
        return base::err(e == EIO ? std::string("failed to write whole buffer") : base::os_error_text(e));
    return {};
}

// Creates the download's file empty. A name that holds something other than
// a regular file or a directory (a link, a FIFO) is removed and made anew.
base::Result<void, int> create_empty(const base::SafeDir& folder, const std::string& name) {
    auto file = folder.open_file(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file) return {};
    // Only what open_file refuses as not a regular file: ELOOP (a link), ENXIO
    // or EINVAL (a FIFO, a device, a socket).
    const int e = file.error();
    if (e != ELOOP && e != ENXIO && e != EINVAL) return base::err(e);
    if (::unlinkat(folder.fd(), name.c_str(), 0) != 0 && errno != ENOENT) return base::err(file.error());
    file = folder.open_file(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (!file) return base::err(file.error());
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
    std::shared_ptr<const base::SafeDir> folder;
    std::string name;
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
    if (!room_ahead.folder) return G_SOURCE_REMOVE;
    auto file = room_ahead.folder->open_file(room_ahead.name, O_WRONLY);
    room_ahead.folder.reset();
    if (!file) return G_SOURCE_REMOVE;
    struct stat st {};
    // Only while the file is as the last piece left it.
    if (fstat(file->get(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) == room_ahead.at)
        (void)fallocate(file->get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(room_ahead.at),
                        static_cast<off_t>(room_ahead.length));
    return G_SOURCE_REMOVE;
}

void reserve_room_when_idle(const InstallerDownload& d, std::uint64_t piece) {
    drop_room_ahead();
    const std::uint64_t received = d.received, total = d.total;
    if (total <= received || piece == 0 || !g_main_context_is_owner(g_main_context_default())) return;
    room_ahead.folder = d.folder;
    room_ahead.name = d.name;
    room_ahead.at = received;
    room_ahead.length = std::min(piece, total - received);
    room_ahead.source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, reserve_room_ahead, nullptr, nullptr);
}

// How the installer at `path` starts, by its kind; `file` is the installer
// open, on which an AppImage is made executable.
ChildCommand installer_start(const fs::path& path, int file) {
    std::string name = path.filename().native();
    auto kind = installer_kind(name);
    if (kind == InstallerKind::Exe || kind == InstallerKind::Msi)
        return {path.native(), {"/S", "/UPDATE", "/R"}, true};
    if (kind == InstallerKind::AppImage) {
        struct stat st {};
        if (fstat(file, &st) == 0) fchmod(file, 0755);
        return {path.native(), {}, true};
    }
    return {"xdg-open", {path.native()}, true};
}

}  // namespace

fs::path update_directory() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp ? tmp : "/tmp") / "pelko-update";
}

fs::path private_update_directory() {
    fs::path dir = update_directory();
    dir += "-" + std::to_string(geteuid());
    return dir;
}

base::Result<base::SafeDir, int> open_update_folder() {
    auto shared = base::SafeDir::open(update_directory(), base::SafeDir::Create::yes);
    if (shared) return shared;
    return base::SafeDir::open(private_update_directory(), base::SafeDir::Create::yes);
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
    auto opened = open_update_folder();
    if (!opened) return call.reject(base::os_error_text(opened.error()));
    auto folder = std::make_shared<const base::SafeDir>(std::move(*opened));
    if (auto created = create_empty(*folder, *name); !created) return call.reject(base::os_error_text(created.error()));
    fs::path path = folder->path() / *name;
    {
        std::lock_guard lock(slot->mutex);
        slot->download = InstallerDownload{path, total->value_or(0), 0, folder, *name, false};
    }
    call.resolve(path_text(path));
}

void pelko_update_chunk(wvl::CommandCall& call) {
    drop_room_ahead();
    wvl::App app = call.app();
    auto slot = slot_of(call);
    if (!slot) return;
    // The piece's bytes: as the layer decoded them already, or decoded here.
    std::unique_ptr<unsigned char[]> bytes;
    const unsigned char* piece = nullptr;
    std::optional<std::size_t> size;
    if (auto decoded = call.base64_arg_bytes("data")) {
        piece = decoded->data();
        size = decoded->size();
    } else {
        auto data = call.string_arg("data");
        if (!data) return call.reject(data.error());
        // Uninitialised on purpose: the decoder writes before anything reads.
        bytes.reset(new unsigned char[base64_decoded_capacity(data->size())]);
        size = decode_base64_into(*data, bytes.get());
        if (!size) return call.reject("bad base64");
        piece = bytes.get();
    }

    std::uint64_t received = 0, total = 0;
    {
        std::lock_guard lock(slot->mutex);
        if (!slot->download) return call.reject("no download in progress");
        InstallerDownload& d = *slot->download;
        // The installer may be reading its file already.
        if (d.started) return call.reject("installer already started");
        auto appended = append_all(d, piece, *size);
        if (!appended) return call.reject(appended.error());
        d.received += *size;
        received = d.received;
        total = d.total;
        reserve_room_when_idle(d, *size);
    }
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
    // The checks go to the open file, and the file is started right after
    // them by its path in the folder, which only this user can change, and
    // only while the folder still stands at that path.
    auto file = d.folder->open_file(d.name, O_RDONLY);
    struct stat st {};
    if (!file || fstat(file->get(), &st) != 0 || st.st_size == 0 ||
        static_cast<std::uint64_t>(st.st_size) != d.received)
        return call.reject("incomplete download");
    if (d.total != 0 && d.total != d.received) return call.reject("size mismatch");
    struct stat named {};
    if (!d.folder->still_at_path() ||
        fstatat(d.folder->fd(), d.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != st.st_dev ||
        named.st_ino != st.st_ino)
        return call.reject("Failed to start installer: " + base::os_error_text(ENOENT));

    auto pid = start_child(installer_start(d.path, file->get()));
    if (!pid) return call.reject("Failed to start installer: " + pid.error());
    reap_when_done(*pid);
    {
        std::lock_guard lock(slot->mutex);
        if (slot->download && slot->download->folder == d.folder && slot->download->name == d.name)
            slot->download->started = true;
    }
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
