/*
 * Builds a ZIP archive in a temporary file with libzip, reads its bytes back and then patches them
 * to produce faulty entries on request. The steps run in a fixed order: add every entry, close the
 * archive, which writes it to disk, read the file, and only then call damage and declare_sizes.
 * The patches change bytes that libzip has already written, including the checksums. The temporary
 * folder goes away when make_zip returns, and only the byte string remains.
 */
#include "harness/zip_archive.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <stdexcept>

#include "harness/child_process.hpp"
#include "harness/minisign_signer.hpp"

namespace korvessa::testing {
namespace {

void add_entry(zip_t* archive, const ZipEntry& entry) {
    // The buffer is not copied or freed by libzip (freep 0), so entry.content must stay alive
    // until zip_close; the caller's entries do. If the add fails, the source is freed here.
    zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    const auto added = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (added < 0) {
        zip_source_free(source);
        throw std::runtime_error("make_zip: cannot add " + entry.name + ": " + zip_strerror(archive));
    }
    const auto index = static_cast<zip_uint64_t>(added);
    if (entry.symbolic_link) {
        // Unix mode bits go in the high 16 bits of the external attributes. S_IFLNK | 0777 marks
        // the entry as a symbolic link whose target is its content.
        zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    if (entry.damaged) {
        // Stored uncompressed, so the content appears verbatim in the archive, where damage can
        // find it.
        zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
    }
    if (entry.declared_size) {
        // Compression is forced to deflate for an entry with a declared size, as its header
        // comment states.
        zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, 0);
    }
}

// Changes the first byte of each damaged entry's stored content.
void damage(std::string& bytes, const std::vector<ZipEntry>& entries) {
    for (const auto& entry : entries) {
        if (!entry.damaged) {
            continue;
        }
        // The content must occur exactly once in the whole archive. Otherwise the flip could land
        // in a name, in another entry or in the wrong copy. Empty content has nothing to flip.
        const auto at = bytes.find(entry.content);
        if (entry.content.empty() || at == std::string::npos ||
            bytes.find(entry.content, at + 1) != bytes.npos) {
            throw std::runtime_error("make_zip: a damaged entry needs content that occurs once: " +
                                     entry.name);
        }
        // Flips the lowest bit of the first content byte: 'a' (0x61) becomes '`' (0x60).
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    }
}

std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Reads little-endian: the bytes 01 02 03 04 give 0x04030201.
    for (std::size_t i = 4; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    }
    return value;
}

std::uint16_t read_u16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      (static_cast<unsigned char>(bytes.at(at + 1)) << 8));
}

void write_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Writes each declared size into the entry's central directory record and local header.
void declare_sizes(std::string& bytes, const std::vector<ZipEntry>& entries) {
    // Searches backwards for the end of central directory signature. In that record, the entry
    // count is at offset 10 and the central directory offset at 16.
    const auto end_record = bytes.rfind(std::string("PK\x05\x06", 4));
    if (end_record == std::string::npos) {
        throw std::runtime_error("make_zip: no end of central directory record");
    }
    const std::size_t count = read_u16(bytes, end_record + 10);
    std::size_t record = read_u32(bytes, end_record + 16);
    for (std::size_t i = 0; i < count; ++i) {
        // Central directory record layout: uncompressed size at 24, name length at 28, local
        // header offset at 42 and the name at 46.
        const std::size_t name_length = read_u16(bytes, record + 28);
        const auto name = bytes.substr(record + 46, name_length);
        for (const auto& entry : entries) {
            if (entry.declared_size && entry.name == name) {
                write_u32(bytes, record + 24, *entry.declared_size);
                // In the local header the uncompressed size is at offset 22. Both copies are
                // rewritten so that they agree.
                write_u32(bytes, read_u32(bytes, record + 42) + 22, *entry.declared_size);
            }
        }
        // Steps past this record's fixed 46 bytes, its name, its extra field (length at 30) and
        // its comment (length at 32).
        record += 46 + name_length + read_u16(bytes, record + 30) + read_u16(bytes, record + 32);
    }
}

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
    const TemporaryFolder folder("korvessa-zip-");
    const auto path = folder.path() / "payload.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("make_zip: cannot create the archive");
    }
    try {
        for (const auto& entry : entries) {
            add_entry(archive, entry);
        }
    } catch (...) {
        // Frees the archive without writing it, then rethrows the error from add_entry.
        zip_discard(archive);
        throw;
    }
    if (zip_close(archive) != 0) {
        // The message is copied before zip_discard frees the archive that owns it.
        const std::string message = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("make_zip: " + message);
    }
    auto bytes = read_file(path);
    damage(bytes, entries);
    declare_sizes(bytes, entries);
    return bytes;
}

}  // namespace korvessa::testing
