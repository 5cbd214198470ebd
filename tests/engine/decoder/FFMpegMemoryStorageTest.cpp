// The shared decode store: sharing, reuse, room for new blocks, waiting for a decode in progress; and FFmpeg
// decoders sharing through it.
#include "engine/decoder/FFMpegMemoryStorage.h"

#include "DecoderTestSupport.h"
#include "FFMpegTestSupport.h"
#include "engine/decoder/AudioStream.h"
#include "engine/decoder/FFMpeg.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <string>
#include <thread>

namespace
{

using engine::decoder::FFMpeg;
using engine::decoder::FFMpegMemoryStorage;

// Each test has a store of its own; the decoders use the process-wide one.
class FFMpegMemoryStorageTest : public ::testing::Test
{
  protected:
    uint8_t* acquire(int64_t bytes, const char* path, bool& shared)
    {
        return store.acquire(bytes, String(path), shared);
    }

    FFMpegMemoryStorage store;
};

TEST_F(FFMpegMemoryStorageTest, SharesTheCompleteDecodeOfTheSameFileAndSize)
{
    bool shared = true;
    uint8_t* first = acquire(1000, "/a.m4a", shared);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(shared);
    store.markComplete(first, 250);

    uint8_t* second = acquire(1000, "/a.m4a", shared);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(shared);
    EXPECT_EQ(store.frames(second), 250);
    EXPECT_EQ(store.users(first), 2);

    // Another size is another decode (the file changed), another path another file.
    uint8_t* resized = acquire(1200, "/a.m4a", shared);
    EXPECT_NE(resized, first);
    EXPECT_FALSE(shared);
    uint8_t* other = acquire(1000, "/b.m4a", shared);
    EXPECT_NE(other, first);
    EXPECT_FALSE(shared);

    // Released blocks stay: the next decoder of the file shares without decoding.
    store.release(first);
    store.release(second);
    EXPECT_EQ(store.users(first), 0);
    EXPECT_EQ(acquire(1000, "/a.m4a", shared), first);
    EXPECT_TRUE(shared);
    EXPECT_EQ(store.users(nullptr), -1);
}

// A block nobody uses is reused for another file of no greater size, and starts over: a later decoder of that file
// waits for the new decode and never takes the earlier file's frames.
TEST_F(FFMpegMemoryStorageTest, ReusesAnUnusedBlockForAnotherFileFromScratch)
{
    bool shared = true;
    uint8_t* block = acquire(1000, "/a.m4a", shared);
    store.markComplete(block, 250);
    store.release(block);

    uint8_t* reused = acquire(800, "/b.m4a", shared);
    EXPECT_EQ(reused, block);
    EXPECT_FALSE(shared);
    EXPECT_EQ(store.frames(reused), 0);

    uint8_t* second = nullptr;
    bool secondShared = false;
    int64_t secondFrames = -1;
    std::thread other([&] {
        second = acquire(800, "/b.m4a", secondShared);
        secondFrames = store.frames(second);
    });
    store.markComplete(reused, 200);
    other.join();
    EXPECT_EQ(second, reused);
    EXPECT_TRUE(secondShared);
    EXPECT_EQ(secondFrames, 200);
    EXPECT_EQ(store.users(reused), 2);

    // The earlier file's decode is gone.
    uint8_t* again = acquire(1000, "/a.m4a", shared);
    EXPECT_NE(again, block);
    EXPECT_FALSE(shared);
}

// A new block frees the first block nobody uses; blocks in use stay.
TEST_F(FFMpegMemoryStorageTest, FreesAnUnusedBlockToMakeRoom)
{
    bool shared = true;
    uint8_t* used = acquire(4000, "/used.m4a", shared);
    store.markComplete(used, 1000);
    uint8_t* small = acquire(1000, "/a.m4a", shared);
    store.markComplete(small, 250);
    store.release(small);

    uint8_t* big = acquire(8000, "/big.m4a", shared);
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(shared);
    EXPECT_EQ(store.users(used), 1);
    EXPECT_EQ(store.users(big), 1);
    uint8_t* again = acquire(1000, "/a.m4a", shared);
    EXPECT_FALSE(shared) << "the unused block of /a.m4a should have been freed";
    EXPECT_NE(again, used);
}

TEST_F(FFMpegMemoryStorageTest, RefusesSizesThatCannotBeHeld)
{
    const int64_t sizes[] = {0, -1, FFMpegMemoryStorage::maximumBlockBytes() + 1, std::numeric_limits<int64_t>::max()};
    for (const int64_t size : sizes) {
        bool shared = true;
        EXPECT_EQ(acquire(size, "/a.m4a", shared), nullptr) << size;
        EXPECT_FALSE(shared) << size;
    }
    EXPECT_GT(FFMpegMemoryStorage::maximumBlockBytes(), int64_t{1} << 20);
}

// Blocks from a few bytes to several huge pages (those are mapped in whole huge pages) hold every byte asked for, also
// when one is reused for a smaller file, and are given back when the store goes.
TEST_F(FFMpegMemoryStorageTest, BlocksOfAnySizeHoldEveryByte)
{
    constexpr int64_t kHuge = int64_t{2} << 20;
    const int64_t sizes[] = {1, 4095, 4097, kHuge - 1, kHuge, kHuge + 1, 3 * kHuge + 5};
    for (const int64_t size : sizes) {
        const std::string path = "/size-" + std::to_string(size) + ".m4a";
        bool shared = true;
        uint8_t* block = acquire(size, path.c_str(), shared);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_FALSE(shared);
        std::memset(block, 0x5a, static_cast<size_t>(size));
        store.markComplete(block, size);
        uint8_t* again = acquire(size, path.c_str(), shared);
        EXPECT_EQ(again, block);
        EXPECT_TRUE(shared);
        EXPECT_EQ(again[0], 0x5a);
        EXPECT_EQ(again[size - 1], 0x5a);
        store.release(again);
        store.release(block);
    }
    // The largest block, unused now, taken for a smaller file.
    bool shared = true;
    uint8_t* reused = acquire(kHuge + 7, "/smaller.m4a", shared);
    ASSERT_NE(reused, nullptr);
    EXPECT_FALSE(shared);
    std::memset(reused, 0x33, static_cast<size_t>(kHuge + 7));
    EXPECT_EQ(reused[kHuge + 6], 0x33);
    store.release(reused);
}

// A filler that gives up without completing its block leaves an empty decode: clients waiting for it go on.
TEST_F(FFMpegMemoryStorageTest, AFillerThatGivesUpReleasesTheWaitingClients)
{
    bool shared = true;
    uint8_t* block = acquire(500, "/c.m4a", shared);
    uint8_t* waited = nullptr;
    bool waitedShared = false;
    std::thread waiter([&] { waited = acquire(500, "/c.m4a", waitedShared); });
    store.release(block);
    waiter.join();
    EXPECT_EQ(waited, block);
    EXPECT_TRUE(waitedShared);
    EXPECT_EQ(store.frames(block), 0);
}

class FFMpegSharingTest : public kestro::test::TempHomeTest
{
};

// Decoders of one file share one decode: the second neither decodes nor allocates, and the block stays in the
// store for the next decoder when both are gone.
TEST_F(FFMpegSharingTest, ASecondDecoderOfAFileSharesTheFirstOnesDecode)
{
    const std::string path = home.file("shared.m4a");
    ASSERT_TRUE(kestro::test::encodeWithFFMpeg(path, kestro::test::chirpSignal(44100)));
    const String name(path.c_str());
    FFMpegMemoryStorage& store = *FFMpegMemoryStorage::instance();

    auto first = std::make_unique<FFMpeg>(name, nullptr);
    ASSERT_TRUE(first->lastError().isEmpty()) << first->lastError().c_str();
    EXPECT_FALSE(first->sharedMemory());
    auto second = std::make_unique<FFMpeg>(name, nullptr);
    ASSERT_TRUE(second->lastError().isEmpty());
    EXPECT_TRUE(second->sharedMemory());
    const uint8_t* block = first->memoryBlock();
    EXPECT_EQ(second->memoryBlock(), block);
    EXPECT_EQ(store.users(block), 2);
    EXPECT_EQ(second->audioStream()->length(), first->audioStream()->length());
    EXPECT_EQ(second->framesInMemory(), first->framesInMemory());

    first.reset();
    second.reset();
    EXPECT_EQ(store.users(block), 0);
    FFMpeg third(name, nullptr);
    EXPECT_TRUE(third.sharedMemory());
    EXPECT_EQ(third.memoryBlock(), block);
}

// A decoder of a file whose decode another client is still writing waits for it and then reads that decode; other
// files open meanwhile (the waiting decoder holds no lock that they need).
TEST_F(FFMpegSharingTest, WaitsForADecodeInProgressWithoutHoldingUpOtherFiles)
{
    const int64_t frames = 20000;
    const std::string busy = home.file("busy.aiff");
    const std::string other = home.file("other.aiff");
    ASSERT_TRUE(kestro::test::encodeWithFFMpeg(busy, kestro::test::staircaseSignal(frames)));
    ASSERT_TRUE(kestro::test::encodeWithFFMpeg(other, kestro::test::staircaseSignal(frames)));
    FFMpegMemoryStorage& store = *FFMpegMemoryStorage::instance();

    // This test plays the decoder that is filling the block of busy.aiff (16-bit stereo: the file's frames and a
    // second's room after them), with a value of its own.
    bool shared = true;
    uint8_t* block = store.acquire((frames + 44100) * 4, String(busy.c_str()), shared);
    ASSERT_NE(block, nullptr);
    ASSERT_FALSE(shared);
    std::vector<int16_t> marker(static_cast<size_t>(frames * 2), int16_t{1234});
    std::memcpy(block, marker.data(), marker.size() * sizeof(int16_t));

    std::unique_ptr<FFMpeg> waiting;
    std::thread waiter([&] { waiting = std::make_unique<FFMpeg>(String(busy.c_str()), nullptr); });
    auto otherOpen = std::async(std::launch::async, [&] {
        FFMpeg decoder(String(other.c_str()), nullptr);
        return decoder.framesInMemory();
    });
    const bool otherOpened = otherOpen.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Whatever happened, the waiter is released now, so nothing hangs.
    store.markComplete(block, frames - 10);
    waiter.join();
    EXPECT_TRUE(otherOpened) << "opening another file waited for the decode in progress";
    EXPECT_EQ(otherOpen.get(), frames);

    ASSERT_NE(waiting, nullptr);
    ASSERT_TRUE(waiting->lastError().isEmpty()) << waiting->lastError().c_str();
    EXPECT_TRUE(waiting->sharedMemory());
    EXPECT_EQ(waiting->memoryBlock(), block);
    EXPECT_EQ(waiting->audioStream()->length(), frames - 10);
    std::vector<int16_t> out(2 * 100);
    ASSERT_EQ(waiting->readStream(out.data(), 100 * 4, 500), 100);
    EXPECT_EQ(out, std::vector<int16_t>(200, int16_t{1234}));
    EXPECT_EQ(store.users(block), 2);
    waiting.reset();
    store.release(block);
    EXPECT_EQ(store.users(block), 0);
}

// Decoders of two files opened at once on several threads: each file is decoded once, every decoder of it reads
// that one decode.
TEST_F(FFMpegSharingTest, DecodersOpenedAtOnceDecodeEachFileOnce)
{
    const std::string paths[] = {home.file("one.m4a"), home.file("two.aiff")};
    for (const std::string& path : paths)
        ASSERT_TRUE(kestro::test::encodeWithFFMpeg(path, kestro::test::chirpSignal(44100)));
    constexpr int kThreads = 6;
    std::unique_ptr<FFMpeg> decoders[kThreads];
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { decoders[i] = std::make_unique<FFMpeg>(String(paths[i % 2].c_str()), nullptr); });
    for (std::thread& thread : threads)
        thread.join();

    for (int file = 0; file < 2; ++file) {
        int decodes = 0;
        std::vector<float> first;
        for (int i = file; i < kThreads; i += 2) {
            ASSERT_TRUE(decoders[i]->lastError().isEmpty()) << decoders[i]->lastError().c_str();
            EXPECT_EQ(decoders[i]->memoryBlock(), decoders[file]->memoryBlock()) << paths[file];
            decodes += decoders[i]->sharedMemory() ? 0 : 1;
            const std::vector<float> samples = kestro::test::readFrames(*decoders[i], 0, 44100, 4096);
            if (first.empty())
                first = samples;
            EXPECT_EQ(samples, first) << paths[file];
        }
        EXPECT_EQ(decodes, 1) << paths[file];
        EXPECT_EQ(first.size(), 2u * 44100) << paths[file];
    }
}

// A file replaced under the same path by another of the same decoded length (and the same size on disk) is decoded
// anew, whether it was rewritten in place (a later modification time) or a new file was renamed over it (another
// inode, even with the old modification time): the store never serves the old audio for it.
TEST_F(FFMpegSharingTest, AFileReplacedBetweenTwoOpensIsDecodedAgain)
{
    const int64_t frames = 22050;
    const kestro::test::AudioSpec aiff{kestro::test::AudioFormat::Aiff, 44100, 2};
    struct Case
    {
        const char* name;
        bool renamedOver;
    };
    for (const Case c : {Case{"rewritten in place", false}, Case{"renamed over", true}}) {
        SCOPED_TRACE(c.name);
        const std::string path =
            home.file(std::string("replaced-") + (c.renamedOver ? "renamed" : "rewritten") + ".aiff");
        const std::string second = home.file("second.aiff");
        ASSERT_TRUE(kestro::test::writeAudio(path, kestro::test::sineSignal(frames, 440.0, 0.5, aiff), aiff));
        ASSERT_TRUE(kestro::test::writeAudio(second, kestro::test::sineSignal(frames, 880.0, 0.5, aiff), aiff));
        const std::string secondBytes = kestro::test::readBytes(second);
        ASSERT_EQ(secondBytes.size(), kestro::test::readBytes(path).size()) << "the same size on disk";
        struct stat before
        {
        };
        ASSERT_EQ(stat(path.c_str(), &before), 0);

        // The reference decode of the new content stays open, so that its block is not the one reused below.
        FFMpeg reference(String(second.c_str()), nullptr);
        ASSERT_TRUE(reference.lastError().isEmpty()) << reference.lastError().c_str();
        const std::vector<float> secondSamples = kestro::test::readFrames(reference, 0, frames, 4096);
        {
            // The first decode of the path; its block stays in the store for the path's next decoder.
            FFMpeg first(String(path.c_str()), nullptr);
            ASSERT_TRUE(first.lastError().isEmpty()) << first.lastError().c_str();
            ASSERT_NE(kestro::test::readFrames(first, 0, frames, 4096), secondSamples);
        }

        timespec times[2] = {before.st_atim, before.st_mtim};
        if (c.renamedOver) {
            // The new file keeps the old one's modification time: only its inode tells it apart.
            const std::string sibling = path + ".new";
            kestro::test::writeBytes(sibling, secondBytes);
            ASSERT_EQ(utimensat(AT_FDCWD, sibling.c_str(), times, 0), 0);
            ASSERT_EQ(std::rename(sibling.c_str(), path.c_str()), 0);
        } else {
            kestro::test::writeBytes(path, secondBytes);
            times[1].tv_sec += 2;
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }

        FFMpeg reopened(String(path.c_str()), nullptr);
        ASSERT_TRUE(reopened.lastError().isEmpty()) << reopened.lastError().c_str();
        EXPECT_FALSE(reopened.sharedMemory());
        EXPECT_EQ(kestro::test::readFrames(reopened, 0, frames, 4096), secondSamples);
    }
}

} // namespace
