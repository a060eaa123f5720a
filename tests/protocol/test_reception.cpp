// The viewer's checks of a decoder's messages, fed by hand as a hostile decoder could send them.

#include "protocol/Reception.h"
#include "protocol/Text.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using protocol::Reception;
using Event = protocol::Reception::Event;
using FaultKind = protocol::Reception::FaultKind;

// The data tables carry these enums as column values, which Qt stores by metatype. The macro has
// to stand at global scope, so it precedes the unnamed namespace.
Q_DECLARE_METATYPE(Event)
Q_DECLARE_METATYPE(FaultKind)

namespace {

// What travels beside a header: a memfd that accepts seals, one that refuses them, a file that is
// no memfd at all, or no descriptor.
enum class Memfd { Sealable,
    Unsealable,
    PlainFile,
    None };

// Returns a descriptor the caller must close, sized to length and filled with zeros. -1 stands
// both for Memfd::None and for a failed call, so a caller has to look at the kind to tell them
// apart.
int MakeFd(Memfd kind, std::size_t length)
{
    int fd = -1;
    switch (kind) {
    case Memfd::Sealable: fd = ::memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING); break;
    case Memfd::Unsealable: fd = ::memfd_create("test", MFD_CLOEXEC); break;
    case Memfd::PlainFile: {
        // mkstemp writes the chosen name over the X's, so this must be a writable array, not a
        // pointer to a literal. Once unlinked, the file lives on until its last descriptor is
        // closed and nothing stays in /tmp.
        char path[] = "/tmp/reception-XXXXXX";
        fd = ::mkstemp(path);
        ::unlink(path);
        break;
    }
    case Memfd::None: return -1;
    }
    if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Builds a header whose natural size equals its stored size, leaving the other fields at their
// defaults. The stride is in bytes: 10 pixels of 4 bytes make 40. Nothing is checked here, so rows
// can pass sizes that contradict each other.
protocol::Header Sizes(int width, int height, std::uint64_t stride)
{
    protocol::Header header;
    header.width = header.naturalWidth = width;
    header.height = header.naturalHeight = height;
    header.stride = stride;
    return header;
}

// The accepted record from which the refused rows start. Its fields agree in pairs: tagged goes
// with a profile text, located with a latitude and longitude. Clearing one flag is therefore
// enough to make a contradiction.
protocol::Facts SoundFacts()
{
    protocol::Facts facts;
    facts.width = 4000;
    facts.height = 3000;
    protocol::PutText(facts.format, "JPEG");
    facts.tagged = 1;
    protocol::PutText(facts.profile, "Display P3");
    protocol::PutText(facts.make, "Fähnrich");
    facts.exposure = {1, 250};
    facts.located = 1;
    facts.latitude = -33.5;
    facts.longitude = 151.25;
    return facts;
}

// Copies the raw bytes of the struct, so the result may outlive the facts it was made from.
QByteArray BytesOf(const protocol::Facts& facts)
{
    return QByteArray(reinterpret_cast<const char*>(&facts), sizeof facts);
}

// Sends a message at exactly its own size, with -1 for no descriptor. Tests that need a cut or
// lengthened message call reception.Take directly with their own length.
template <typename Message>
Event Take(Reception& reception, const Message& message, int fd = -1)
{
    return reception.Take(&message, sizeof message, fd);
}

} // namespace

// QtTest runs a slot once for each row that the slot of the same name ending in _data provides.
// Tests that need a Reception make a fresh one, so neither a fault nor an expected order carries
// over from row to row.
class TestReception : public QObject {
    Q_OBJECT

private slots:
    // A header is taken only when its sizes hold together, fit the budget and the memfd, and
    // the memfd can be sealed.
    void header_data()
    {
        QTest::addColumn<protocol::Header>("header");
        QTest::addColumn<Memfd>("memfd");
        // Values are streamed in column order and must have exactly the column's type, hence the
        // ull suffix on the lengths.
        QTest::addColumn<qulonglong>("memfdLength");
        QTest::addColumn<FaultKind>("fault"); // None: taken
        // Every case has a budget of 1 MiB.
        QTest::newRow("sound") << Sizes(10, 5, 40) << Memfd::Sealable << 200ull << FaultKind::None;
        QTest::newRow("padded rows") << Sizes(10, 5, 48) << Memfd::Sealable << 240ull << FaultKind::None;
        // In this row and the next two the memfd is exactly stride x height (36 x 5 = 180, 4000 x
        // 5 = 20000, 42 x 5 = 210), so the refusal comes from the stride and not from the memfd.
        QTest::newRow("stride short of the width") << Sizes(10, 5, 36) << Memfd::Sealable << 180ull << FaultKind::Malformed;
        QTest::newRow("stride far beyond it") << Sizes(10, 5, 4000) << Memfd::Sealable << 20000ull << FaultKind::Malformed;
        QTest::newRow("stride not of whole pixels") << Sizes(10, 5, 42) << Memfd::Sealable << 210ull << FaultKind::Malformed;
        QTest::newRow("no width") << Sizes(0, 5, 0) << Memfd::Sealable << 0ull << FaultKind::Malformed;
        QTest::newRow("negative height") << Sizes(10, -5, 40) << Memfd::Sealable << 200ull << FaultKind::Malformed;
        QTest::newRow("side too long") << Sizes((1 << 28) + 1, 1, 4ull << 28) << Memfd::Sealable << 0ull << FaultKind::Malformed;
        // 32768 x 16384 pixels of 4 bytes are 2 GiB, also beyond the budget, and the memfd is
        // empty. Expecting Malformed pins down that the pixel count is judged before TooLarge or
        // BadMemfd can be reported.
        QTest::newRow("too many pixels") << Sizes(1 << 15, 1 << 14, 4ull << 15) << Memfd::Sealable << 0ull
                                         << FaultKind::Malformed;
        // 4096 x 512 is 2 MiB, twice the budget. The memfd has just that length, so the budget
        // alone decides.
        QTest::newRow("beyond the budget") << Sizes(1024, 512, 4096) << Memfd::Sealable << (2ull << 20) << FaultKind::TooLarge;
        // 40 x 5 needs 200 bytes and the length must match exactly: one byte less is refused, and
        // so is a memfd with room to spare.
        QTest::newRow("memfd shorter") << Sizes(10, 5, 40) << Memfd::Sealable << 199ull << FaultKind::BadMemfd;
        QTest::newRow("memfd longer") << Sizes(10, 5, 40) << Memfd::Sealable << 4096ull << FaultKind::BadMemfd;
        QTest::newRow("memfd without sealing") << Sizes(10, 5, 40) << Memfd::Unsealable << 200ull << FaultKind::BadMemfd;
        QTest::newRow("a plain file") << Sizes(10, 5, 40) << Memfd::PlainFile << 200ull << FaultKind::BadMemfd;
        QTest::newRow("no descriptor") << Sizes(10, 5, 40) << Memfd::None << 0ull << FaultKind::BadMemfd;
        protocol::Header turned = Sizes(10, 5, 40);
        turned.orientation = 9;
        QTest::newRow("orientation") << turned << Memfd::Sealable << 200ull << FaultKind::Malformed;
        protocol::Header format = Sizes(10, 5, 40);
        // The cast makes a value that names no known format, as a number arriving in a message
        // may.
        format.format = protocol::PixelFormat(7);
        QTest::newRow("pixel format") << format << Memfd::Sealable << 200ull << FaultKind::Malformed;
    }
    void header()
    {
        QFETCH(protocol::Header, header);
        QFETCH(Memfd, memfd);
        QFETCH(qulonglong, memfdLength);
        QFETCH(FaultKind, fault);
        Reception reception(1 << 20);
        // A header before the hello would itself be Unexpected and hide the fault under test.
        QCOMPARE(Take(reception, protocol::Hello{}), Event::Hello);
        const int fd = MakeFd(memfd, memfdLength);
        // A descriptor that could not be made would otherwise pass for the BadMemfd some rows
        // expect.
        QVERIFY(memfd == Memfd::None || fd >= 0);
        const Event event = Take(reception, header, fd);
        QCOMPARE(reception.Fault(), fault);
        QCOMPARE(event, fault == FaultKind::None ? Event::Header : Event::Fault);
        QCOMPARE(reception.PixelsSoFar() != nullptr, fault == FaultKind::None);
        if (fault == FaultKind::None) {
            // The memfd can no longer change size under the mapping.
            QVERIFY(::ftruncate(fd, 0) != 0);
            // The mask ignores other seals. The write seal is not expected yet, because the
            // decoder still fills in rows after its header; sequence() checks for it after Done.
            QCOMPARE(::fcntl(fd, F_GET_SEALS) & (F_SEAL_SHRINK | F_SEAL_GROW), F_SEAL_SHRINK | F_SEAL_GROW);
        }
    }

    // A request for facts takes one Facts message whose texts are UTF-8 ending inside their
    // fields and whose numbers are in range; nothing else.
    void facts_data()
    {
        // Raw bytes rather than a Facts, so that rows can also hold messages of the wrong length.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("asked"); // the request asked for facts
        QTest::addColumn<FaultKind>("fault");
        // Applies one change to a fresh sound record, so a refused row has a single reason.
        const auto changed = [](auto change) {
            protocol::Facts facts = SoundFacts();
            change(facts);
            return BytesOf(facts);
        };
        QTest::newRow("sound") << BytesOf(SoundFacts()) << true << FaultKind::None;
        QTest::newRow("nothing known") << BytesOf(protocol::Facts{}) << true << FaultKind::None;
        QTest::newRow("not asked for") << BytesOf(SoundFacts()) << false << FaultKind::Unexpected;
        QTest::newRow("cut") << BytesOf(SoundFacts()).chopped(1) << true << FaultKind::Malformed;
        QTest::newRow("longer") << BytesOf(SoundFacts()) + '\0' << true << FaultKind::Malformed;
        QTest::newRow("no NUL in its field")
            << changed([](protocol::Facts& f) { std::memset(f.model, 'a', sizeof f.model); }) << true
            << FaultKind::Malformed;
        // \xC3 opens a two-byte character, but \x28 is a plain "(" and cannot continue it.
        QTest::newRow("bad UTF-8") << changed([](protocol::Facts& f) { std::strcpy(f.lens, "\xC3\x28"); }) << true
                                   << FaultKind::Malformed;
        // These two bytes would decode to "/", which UTF-8 allows only as the single byte 2F.
        QTest::newRow("overlong UTF-8") << changed([](protocol::Facts& f) { std::strcpy(f.make, "\xC0\xAF"); }) << true
                                        << FaultKind::Malformed;
        // The three bytes decode to U+D800, half of a UTF-16 pair and no character by itself.
        QTest::newRow("surrogate") << changed([](protocol::Facts& f) { std::strcpy(f.taken, "\xED\xA0\x80"); })
                                   << true << FaultKind::Malformed;
        QTest::newRow("control character")
            << changed([](protocol::Facts& f) { std::strcpy(f.format, "PNG\x1B[2J"); }) << true << FaultKind::Malformed;
        // The field ends in a lead byte followed by the closing NUL. The text is terminated, yet
        // its last character is incomplete, and a check must not look for the missing byte past
        // the field.
        QTest::newRow("cut character at the field's end") << changed([](protocol::Facts& f) {
            std::memset(f.format, 0, sizeof f.format);
            std::memset(f.format, 'a', sizeof f.format - 2);
            f.format[sizeof f.format - 2] = '\xC3';
        }) << true << FaultKind::Malformed;
        // The width stays 4000. A size is known on both sides or, as in "nothing known", on
        // neither.
        QTest::newRow("one side") << changed([](protocol::Facts& f) { f.height = 0; }) << true << FaultKind::Malformed;
        QTest::newRow("side beyond the largest")
            << changed([](protocol::Facts& f) { f.width = protocol::kMaxSide + 1; }) << true << FaultKind::Malformed;
        QTest::newRow("latitude beyond the pole")
            << changed([](protocol::Facts& f) { f.latitude = 90.5; }) << true << FaultKind::Malformed;
        // Every ordered comparison with NaN is false, so a check that only asks whether the value
        // is below the minimum or above the maximum would let it through.
        QTest::newRow("longitude not a number")
            << changed([](protocol::Facts& f) { f.longitude = std::nan(""); }) << true << FaultKind::Malformed;
        QTest::newRow("place without located")
            << changed([](protocol::Facts& f) { f.located = 0; }) << true << FaultKind::Malformed;
        QTest::newRow("flag not 0 or 1") << changed([](protocol::Facts& f) { f.tagged = 2; }) << true
                                         << FaultKind::Malformed;
        QTest::newRow("description of no profile")
            << changed([](protocol::Facts& f) { f.tagged = 0; }) << true << FaultKind::Malformed;
        QTest::newRow("rational without denominator")
            << changed([](protocol::Facts& f) { f.fNumber = {28, 0}; }) << true << FaultKind::Malformed;
    }
    void facts()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, asked);
        QFETCH(FaultKind, fault);
        Reception reception(1 << 20);
        if (asked)
            reception.ExpectFacts();
        QCOMPARE(Take(reception, protocol::Hello{}), Event::Hello);
        const Event event = reception.Take(message.constData(), std::size_t(message.size()), -1);
        QCOMPARE(reception.Fault(), fault);
        QCOMPARE(event, fault == FaultKind::None ? Event::Facts : Event::Fault);
        if (fault == FaultKind::None) {
            // Accepted facts are kept byte for byte.
            QCOMPARE(BytesOf(reception.Facts()), message);
            // The answer is the last message.
            QCOMPARE(Take(reception, protocol::Done{}), Event::Fault);
        }
    }

    // A request for facts takes no pixels, and a failure still answers it.
    void factsSequence()
    {
        // The same header and memfd length pass as "sound" in header_data, so only the request for
        // facts makes them Unexpected.
        Reception pixels(1 << 20);
        pixels.ExpectFacts();
        Take(pixels, protocol::Hello{});
        const int fd = MakeFd(Memfd::Sealable, 200);
        QCOMPARE(Take(pixels, Sizes(10, 5, 40), fd), Event::Fault);
        QCOMPARE(pixels.Fault(), FaultKind::Unexpected);

        Reception failed(1 << 20);
        failed.ExpectFacts();
        Take(failed, protocol::Hello{});
        // A failure reported by the decoder is a regular end, not a fault: the event is Done and
        // the status comes through Finished().
        protocol::Done done;
        done.status = protocol::Status::OutOfMemory;
        QCOMPARE(Take(failed, done), Event::Done);
        QCOMPARE(failed.Finished(), protocol::Status::OutOfMemory);
    }

    // What the decoder writes from a file's bytes is always a text the viewer takes.
    void putText_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("written"); // into a field of 8 bytes
        QTest::newRow("plain") << QByteArray("Canon") << QByteArray("Canon");
        QTest::newRow("UTF-8") << QByteArray("F\xC3\xA4hn") << QByteArray("F\xC3\xA4hn");
        QTest::newRow("Latin-1") << QByteArray("F\xE4hn") << QByteArray("F?hn");
        QTest::newRow("controls") << QByteArray("a\tb\x7F") << QByteArray("a?b?");
        // Eight bytes hold seven of text and the NUL. Five letters and a three-byte character
        // would need eight, so the whole character is dropped rather than split.
        QTest::newRow("cut at a whole character") << QByteArray("abcde\xE2\x82\xAC") << QByteArray("abcde");
        QTest::newRow("cut to the field") << QByteArray("abcdefghij") << QByteArray("abcdefg");
        // The explicit length keeps the bytes after the NUL, where the literal alone would end at
        // "ab".
        QTest::newRow("NUL inside") << QByteArray("ab\0cd", 5) << QByteArray("ab?cd");
    }
    void putText()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, written);
        char field[8];
        // Filled with non-zero bytes so that a missing terminator shows. IsText has to be checked
        // before QByteArray(field), which reads up to a NUL.
        std::memset(field, 'x', sizeof field);
        protocol::PutText(field, std::string_view(input.constData(), std::size_t(input.size())));
        QVERIFY(protocol::IsText(field));
        QCOMPARE(QByteArray(field), written);
    }

    // The order of the messages and the rows they count, from a decoder that sends "script":
    // hello, header (10 x 6), progress:N, done:ok|failed|cancelled:N, writable (keeps a
    // writable mapping of the memfd), fd-progress (a progress with a descriptor beside it),
    // magic, version, short (a cut hello).
    void sequence_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<Event>("last");
        QTest::addColumn<FaultKind>("fault");
        QTest::newRow("whole") << "hello header progress:3 progress:6 done:ok:6" << Event::Done << FaultKind::None;
        QTest::newRow("failed early") << "hello done:failed:0" << Event::Done << FaultKind::None;
        QTest::newRow("failed midway") << "hello header progress:2 done:failed:2" << Event::Done << FaultKind::None;
        // Orientation 6 swaps the sides, so the 10 x 6 picture counts 10 rows, not 6.
        QTest::newRow("turned") << "hello header:6 progress:10 done:ok:10" << Event::Done << FaultKind::None;
        QTest::newRow("ok without pixels") << "hello done:ok:0" << Event::Fault << FaultKind::Unexpected;
        QTest::newRow("ok short of rows") << "hello header progress:3 done:ok:3" << Event::Fault << FaultKind::Malformed;
        QTest::newRow("rows beyond the picture") << "hello header progress:7" << Event::Fault << FaultKind::Malformed;
        QTest::newRow("rows going back") << "hello header progress:4 progress:3" << Event::Fault << FaultKind::Malformed;
        QTest::newRow("header before hello") << "header" << Event::Fault << FaultKind::Unexpected;
        QTest::newRow("two headers") << "hello header header" << Event::Fault << FaultKind::Unexpected;
        QTest::newRow("progress before header") << "hello progress:1" << Event::Fault << FaultKind::Unexpected;
        QTest::newRow("after done") << "hello done:failed:0 progress:0" << Event::Fault << FaultKind::Unexpected;
        // The kernel refuses a write seal while a shared writable mapping exists, so even a
        // complete picture ends in BadMemfd.
        QTest::newRow("still writable") << "hello header writable done:ok:6" << Event::Fault << FaultKind::BadMemfd;
        QTest::newRow("descriptor beside progress") << "hello header fd-progress" << Event::Fault
                                                    << FaultKind::Unexpected;
        QTest::newRow("magic") << "magic" << Event::Fault << FaultKind::Malformed;
        QTest::newRow("version") << "version" << Event::Fault << FaultKind::Malformed;
        QTest::newRow("cut") << "short" << Event::Fault << FaultKind::Malformed;
        QTest::newRow("status") << "hello done:7:0" << Event::Fault << FaultKind::Malformed;
    }
    void sequence()
    {
        QFETCH(QString, script);
        QFETCH(Event, last);
        QFETCH(FaultKind, fault);
        Reception reception(1 << 20);
        Event event = Event::Fault;
        int memfd = -1;
        void* writable = MAP_FAILED;
        for (const QString& step : script.split(u' ')) {
            const QStringList parts = step.split(u':');
            const QString& word = parts[0];
            if (word == QLatin1String("hello")) {
                event = Take(reception, protocol::Hello{});
            } else if (word == QLatin1String("header")) {
                protocol::Header header = Sizes(10, 6, 40);
                header.orientation = parts.size() > 1 ? parts[1].toInt() : 1;
                memfd = MakeFd(Memfd::Sealable, 240);
                // The duplicate refers to the same memfd, so the test can inspect its seals
                // through its own descriptor whatever becomes of the one handed over.
                event = Take(reception, header, ::dup(memfd));
            } else if (word == QLatin1String("progress") || word == QLatin1String("fd-progress")) {
                protocol::Progress progress;
                // fd-progress carries no count; value(1) copes with the missing part, where
                // parts[1] would be out of range, and rows becomes 0.
                progress.rows = parts.value(1).toInt();
                event = Take(reception, progress, word == QLatin1String("fd-progress") ? ::dup(memfd) : -1);
            } else if (word == QLatin1String("done")) {
                protocol::Done done;
                const QString status = parts[1];
                // Any other word is read as a number, which lets "done:7:0" send a status without
                // a name.
                done.status = status == QLatin1String("ok") ? protocol::Status::Ok
                    : status == QLatin1String("failed")     ? protocol::Status::Failed
                    : status == QLatin1String("cancelled")  ? protocol::Status::Cancelled
                                                            : protocol::Status(status.toInt());
                done.rows = parts[2].toInt();
                std::strcpy(done.message, "why");
                event = Take(reception, done);
            } else if (word == QLatin1String("writable")) {
                writable = ::mmap(nullptr, 240, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
                QVERIFY(writable != MAP_FAILED);
            } else {
                protocol::Hello hello;
                if (word == QLatin1String("magic"))
                    hello.head.magic ^= 1;
                if (word == QLatin1String("version"))
                    hello.head.version += 1;
                event = reception.Take(&hello, word == QLatin1String("short") ? sizeof hello - 1 : sizeof hello, -1);
            }
        }
        // Just the event of the last message is compared; a writable step leaves the earlier one
        // standing.
        QCOMPARE(event, last);
        QCOMPARE(reception.Fault(), fault);
        if (event == Event::Done)
            QCOMPARE(reception.Message(), std::string("why"));
        // "failed early" ends in Done without a header and so has no memfd to inspect.
        if (event == Event::Done && reception.HasHeader()) {
            // Sealed for good: neither side can write the pixels any more.
            QCOMPARE(::fcntl(memfd, F_GET_SEALS) & F_SEAL_WRITE, F_SEAL_WRITE);
            QCOMPARE(::mmap(nullptr, 240, PROT_WRITE, MAP_SHARED, memfd, 0), MAP_FAILED);
        }
        if (writable != MAP_FAILED)
            ::munmap(writable, 240);
        if (memfd >= 0)
            ::close(memfd);
    }
};

// Runs without a GUI application, so no display is needed. The .moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestReception)
#include "test_reception.moc"
