/*
 * Defines a GInputStream subclass through GType that returns at most `piece` bytes per read and
 * then either ends or fails. read_to_end runs over it for several sizes. Each case checks that the
 * result is the whole byte string or, when the stream fails, the stream's own error message, and
 * never a partial read returned as complete.
 */
#include "shell/gtk/input_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"

namespace {

// A stream that hands out its bytes a piece at a time and then either ends or
// fails, as a connection that breaks off does.
struct PiecewiseStream {
    // The parent instance comes first, so a PiecewiseStream pointer can be cast to GInputStream or
    // GObject and back.
    GInputStream parent;
    // A pointer because GType allocates the instance without running C++ constructors. The string
    // is created in piecewise_stream_init and deleted in piecewise_stream_finalize.
    std::string* bytes;
    gsize offset;
    gsize piece;
    gboolean fails;
};

struct PiecewiseStreamClass {
    GInputStreamClass parent_class;
};

constexpr const char* broken_off = "the connection broke off";

gssize piecewise_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    auto* self = reinterpret_cast<PiecewiseStream*>(stream);
    const gsize left = self->bytes->size() - self->offset;
    if (left == 0) {
        // Failure comes only once every byte has been handed out, so the reader has already seen a
        // partial result when the error arrives.
        if (self->fails) {
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, broken_off);
            return -1;
        }
        return 0;
    }
    // Returns the smallest of the caller's count, the piece size and what is left. With 10 bytes,
    // offset 8, count 4096 and piece 5, the read returns 2.
    const gsize given = std::min({count, self->piece, left});
    std::memcpy(buffer, self->bytes->data() + self->offset, given);
    self->offset += given;
    return static_cast<gssize>(given);
}

// Set in class_init so that finalize can chain up to the parent class.
GObjectClass* parent_class = nullptr;

void piecewise_stream_finalize(GObject* object) {
    delete reinterpret_cast<PiecewiseStream*>(object)->bytes;
    // Chains up after freeing the string, so the GInputStream part is torn down as well.
    parent_class->finalize(object);
}

void piecewise_stream_class_init(gpointer type, gpointer) {
    parent_class = static_cast<GObjectClass*>(g_type_class_peek_parent(type));
    static_cast<GInputStreamClass*>(type)->read_fn = piecewise_stream_read;
    static_cast<GObjectClass*>(type)->finalize = piecewise_stream_finalize;
}

void piecewise_stream_init(GTypeInstance* instance, gpointer) {
    auto* self = reinterpret_cast<PiecewiseStream*>(instance);
    self->bytes = new std::string;
    self->offset = 0;
    self->piece = 1;
    self->fails = FALSE;
}

GType piecewise_stream_type() {
    // The function-local static registers the type once, however many streams are made.
    static const GType type = g_type_register_static_simple(
        G_TYPE_INPUT_STREAM, "KorvessaTestPiecewiseStream", sizeof(PiecewiseStreamClass),
        piecewise_stream_class_init, sizeof(PiecewiseStream), piecewise_stream_init, GTypeFlags{});
    return type;
}

kvshell::gtk::GObjectPtr<GInputStream> piecewise_stream(std::string bytes, gsize piece, bool fails) {
    auto* stream = static_cast<PiecewiseStream*>(g_object_new(piecewise_stream_type(), nullptr));
    *stream->bytes = std::move(bytes);
    stream->piece = piece;
    stream->fails = fails ? TRUE : FALSE;
    return kvshell::gtk::GObjectPtr<GInputStream>(reinterpret_cast<GInputStream*>(stream));
}

struct StreamCase {
    std::string name;
    std::size_t size;
    gsize piece;
    bool fails;
};

// Makes gtest print only the case name for a parameter.
void PrintTo(const StreamCase& row, std::ostream* out) {
    *out << row.name;
}

// Bytes that differ from one position to the next, so a piece read twice or
// left out shows.
std::string numbered_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Positions 0, 1 and 2 give 'a', 'h' and 'o'. The i / 26 term shifts the pattern after
        // every 26 bytes, so a repeated or missing piece changes the result.
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    }
    return bytes;
}

class ReadToEnd : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ReadToEnd, GivesTheWholeOrTheFault) {
    const auto& row = GetParam();
    const auto bytes = numbered_bytes(row.size);
    const auto stream = piecewise_stream(bytes, row.piece, row.fails);
    const auto read = kvshell::gtk::read_to_end(stream.get());
    if (row.fails) {
        // The message is only printed when the assertion fails, that is when a value was returned,
        // so read->size() is valid there.
        ASSERT_FALSE(read.has_value()) << "handed on " << read->size() << " bytes as the whole";
        EXPECT_EQ(read.error(), broken_off);
    } else {
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, bytes);
    }
}

// The sizes are chosen around 65536 bytes: an empty stream, 70000 bytes in 5000-byte pieces,
// exactly 65536 bytes in one piece, an immediate failure, and a failure after 40000 bytes in
// 7000-byte pieces.
INSTANTIATE_TEST_SUITE_P(Cases, ReadToEnd,
                         ::testing::Values(StreamCase{"Empty", 0, 1, false},
                                           StreamCase{"ManyPiecesPastOneBuffer", 70000, 5000, false},
                                           StreamCase{"BufferSizedPieces", 65536, 65536, false},
                                           StreamCase{"FailsAtOnce", 0, 1, true},
                                           StreamCase{"FailsAfterSomePieces", 40000, 7000, true}),
                         [](const auto& test_case) { return test_case.param.name; });

}  // namespace
