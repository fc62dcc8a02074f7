// The raw image loaders in a real context: messages and check order on every failure path,
// files closed, the exact upload calls, and the texels that reach GL.
#include <GL/gl.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/zr_diag.h"
#include "render/zr_render.h"
#include "tests/gl/gl_recorder.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Open descriptors of this process: a loader that leaves its file open shows up here.
int openDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count;
}

// The current texture's level-0 image, read back as tightly packed bytes.
Bytes readTexture(GLenum format, int width, int height) {
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    if (w != width || h != height) return {};
    Bytes texels((size_t)width * height * (format == GL_RGBA ? 4 : 3));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return texels;
}

// Bytes 1, 2, 3, ... (never 0), so every texel of a small image is distinct.
Bytes countingBytes(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = (unsigned char)(1 + i % 250);
    return bytes;
}

class TextureLoader : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/zr_textures_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder); }

    void SetUp() override {
        savedDebug = debugEnabled;
        debugEnabled = 0;
        glBindTexture(GL_TEXTURE_2D, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // GL's default: the loader must set 1 itself
        while (glGetError() != GL_NO_ERROR) {}
    }
    void TearDown() override {
        zrRecordStop();
        debugEnabled = savedDebug;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }

    static std::string write(const std::string& name, const Bytes& bytes) {
        std::string path = folder + "/" + name;
        std::ofstream file(path, std::ios::binary);
        file.write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return path;
    }

    static std::string folder;
    int savedDebug = 0;
};

std::string TextureLoader::folder;

// One loader call of either kind, so the two loaders share the failure table.
struct LoadCall {
    bool keyed;
    const char* name;  // null for an absent name, "" for the fixture file, else a file name
    GLenum format;
    GLenum type;
    int width, height;
};

int load(const LoadCall& call, const std::string& fixture, const std::string& folder) {
    std::string path = call.name == nullptr ? "" : *call.name ? folder + "/" + call.name : fixture;
    const char* name = call.name == nullptr ? nullptr : path.c_str();
    if (call.keyed) return zrLoadTextureKeyed(name, call.format, call.width, call.height, 0, 0, 0);
    return zrLoadTexture(name, call.format, call.type, call.width, call.height);
}

}  // namespace

TEST_F(TextureLoader, EveryFailurePrintsItsOneLineUploadsNothingAndClosesTheFile) {
    const std::string fixture = write("fixture.raw", countingBytes(64));
    const std::string missing = folder + "/absent.raw";
    struct Case {
        LoadCall call;
        std::string line;
    };
    const Case cases[] = {
        {{false, nullptr, GL_RGB, GL_UNSIGNED_BYTE, 2, 2}, ""},
        {{true, nullptr, GL_RGB, 0, 2, 2}, ""},
        {{false, "absent.raw", GL_RGB, GL_UNSIGNED_BYTE, 2, 2},
         "ZR:(zrLoadTexture) No Texture File: " + missing + "\n"},
        {{true, "absent.raw", GL_RGB, 0, 2, 2}, "ZR:(zrLoadTexture) No Texture File: " + missing + "\n"},
        // A missing file is reported before a wrong format.
        {{false, "absent.raw", GL_LUMINANCE, GL_FLOAT, 2, 2},
         "ZR:(zrLoadTexture) No Texture File: " + missing + "\n"},
        {{false, "", GL_LUMINANCE, GL_UNSIGNED_BYTE, 2, 2}, "ZR:(zrLoadTexture) Unsupported Format\n"},
        {{true, "", GL_LUMINANCE, 0, 2, 2}, "ZR:(zrLoadTexture) Unsupported Format\n"},
        {{false, "", GL_RGB, GL_FLOAT, 2, 2}, "ZR:(zrLoadTexture) Unsupported Type\n"},
        // The format is checked first: both wrong gives the format line only.
        {{false, "", GL_LUMINANCE, GL_FLOAT, 2, 2}, "ZR:(zrLoadTexture) Unsupported Format\n"},
        // A size that cannot be allocated; the type is checked before memory.
        {{false, "", GL_RGB, GL_UNSIGNED_BYTE, -1, 2}, "ZR:(zrLoadTexture) Memory Error\n"},
        {{false, "", GL_RGB, GL_FLOAT, -1, 2}, "ZR:(zrLoadTexture) Unsupported Type\n"},
        {{true, "", GL_RGBA, 0, 2, -1}, "ZR:(zrLoadTexture) Memory Error\n"},
    };
    debugEnabled = 1;  // a failure never prints the "Loaded" line, debug or not
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.call.keyed ? "keyed " : "plain ")
                                        << (c.call.name ? c.call.name : "(null)") << " format "
                                        << c.call.format << " type " << c.call.type << " size "
                                        << c.call.width << "x" << c.call.height);
        const int descriptors = openDescriptors();
        zrRecordStart();
        testing::internal::CaptureStderr();
        const int result = load(c.call, fixture, folder);
        const std::string printed = testing::internal::GetCapturedStderr();
        zrRecordStop();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(printed, c.line);
        EXPECT_TRUE(zrRecordedCalls().empty()) << zrCallSummary().front();
        EXPECT_EQ(openDescriptors(), descriptors);
    }
}

// The checks before the read come before it: a rejected call leaves the file's bytes unread.
// A FIFO shows it, since bytes read from it are gone.
TEST_F(TextureLoader, RejectedCallsReadNothing) {
    const std::string path = folder + "/fifo.raw";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Held open for writing, so the loader's open does not wait. Each call finds 64 bytes
    // waiting, more than any of these small images, so even a faulty read returns at once.
    const int fifo = open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    const Bytes bytes = countingBytes(64);
    const LoadCall calls[] = {
        {false, "", GL_LUMINANCE, GL_UNSIGNED_BYTE, 2, 2},
        {true, "", GL_LUMINANCE, 0, 2, 2},
        {false, "", GL_RGB, GL_FLOAT, 2, 2},
        {false, "", GL_RGB, GL_UNSIGNED_BYTE, -1, 2},
        {true, "", GL_RGB, 0, -1, 2},
    };
    for (const LoadCall& call : calls) {
        int pending = -1;
        ASSERT_EQ(ioctl(fifo, FIONREAD, &pending), 0);
        ASSERT_EQ(::write(fifo, bytes.data(), bytes.size() - pending), (ssize_t)(bytes.size() - pending));
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(call, path, folder), 0);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(ioctl(fifo, FIONREAD, &pending), 0);
        EXPECT_EQ(pending, 64) << (call.keyed ? "keyed" : "plain") << " format " << call.format
                               << " type " << call.type << " width " << call.width;
    }
    close(fifo);
}

TEST_F(TextureLoader, PlainLoadUploadsTheFileAsItIsWithTheCallsInOrder) {
    struct Case {
        GLenum format;
        int components, width, height;
    };
    // Odd row lengths: with GL's default unpack alignment of 4 the rows would shift.
    const Case cases[] = {{GL_RGB, 3, 3, 2}, {GL_RGBA, 4, 3, 3}, {GL_RGB, 3, 5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << "x" << c.height);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        const Bytes image = countingBytes((size_t)c.width * c.height * c.components);
        const std::string path = write("plain.raw", image);
        const int descriptors = openDescriptors();
        zrRecordStart();
        testing::internal::CaptureStderr();
        EXPECT_EQ(zrLoadTexture(path.c_str(), c.format, GL_UNSIGNED_BYTE, c.width, c.height), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        zrRecordStop();
        EXPECT_EQ(openDescriptors(), descriptors);
        const std::vector<GlCall>& calls = zrRecordedCalls();
        ASSERT_EQ(calls.size(), 3u) << testing::PrintToString(zrCallSummary());
        EXPECT_EQ(calls[0].name, "glPixelStorei");
        EXPECT_EQ(calls[0].args, (std::vector<double>{GL_UNPACK_ALIGNMENT, 1}));
        EXPECT_EQ(calls[1].name, "glPixelZoom");
        EXPECT_EQ(calls[1].args, (std::vector<double>{1.0, 1.0}));
        EXPECT_EQ(calls[2].name, "glTexImage2D");
        EXPECT_EQ(calls[2].args, (std::vector<double>{GL_TEXTURE_2D, 0, (double)c.components, (double)c.width,
                                                      (double)c.height, 0, (double)c.format,
                                                      GL_UNSIGNED_BYTE, 1}));
        EXPECT_EQ(readTexture(c.format, c.width, c.height), image);
    }
}

// A file of another size loads what it has, and says so whatever the debug flag says; only a
// file that held the whole picture is reported as loaded.
TEST_F(TextureLoader, ShortFileIsZeroFilledLongFileLoadsItsFirstBytesAndEachIsReported) {
    const Bytes image = countingBytes(4 * 2 * 3);
    struct Case {
        const char* what;
        Bytes file;
        Bytes expected;
        std::string line;  // %s for the path
        bool loaded;       // followed by the "Loaded" line with debug on
    };
    Bytes shortFile(image.begin(), image.begin() + 10);
    Bytes shortExpected = shortFile;
    shortExpected.resize(image.size(), 0);
    Bytes longFile = image;
    longFile.insert(longFile.end(), 100, 0xEE);
    const Case cases[] = {
        {"short", shortFile, shortExpected,
         "ZR:(zrLoadTexture) Short Texture File: %s (24 bytes expected, 10 found; the rest of the "
         "picture is black)\n", false},
        {"empty", {}, Bytes(image.size(), 0),
         "ZR:(zrLoadTexture) Short Texture File: %s (24 bytes expected, 0 found; the rest of the "
         "picture is black)\n", false},
        {"long", longFile, image,
         "ZR:(zrLoadTexture) Long Texture File: %s (24 bytes expected, 124 found; the rest is "
         "ignored)\n", true},
        {"exact", image, image, "", true},
    };
    for (int debug : {0, 1}) {
        debugEnabled = debug;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", debug " << debug);
            const std::string path = write("sized.raw", c.file);
            std::string expected = c.line;
            const size_t at = expected.find("%s");
            if (at != std::string::npos) expected.replace(at, 2, path);
            if (debug && c.loaded) expected += "ZR:Loaded Texture " + path + "\n";
            // Something else in the texture first, so a skipped upload cannot pass.
            glTexImage2D(GL_TEXTURE_2D, 0, 3, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, image.data());
            testing::internal::CaptureStderr();
            EXPECT_EQ(zrLoadTexture(path.c_str(), GL_RGB, GL_UNSIGNED_BYTE, 4, 2), 1);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
            EXPECT_EQ(readTexture(GL_RGB, 4, 2), c.expected);
        }
    }
}

// A folder (or anything else that is not a regular file) under the picture's name is a
// missing picture, for both loaders; nothing is uploaded.
TEST_F(TextureLoader, PathThatIsNotARegularFileIsReportedAsMissing) {
    const std::string dir = folder + "/road_dir.raw";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string pipe = folder + "/pipe.raw";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    debugEnabled = 1;
    for (const std::string& path : {dir, pipe, std::string("/dev/zero")}) {
        for (bool keyed : {false, true}) {
            SCOPED_TRACE(testing::Message() << path << (keyed ? " keyed" : " plain"));
            zrRecordStart();
            testing::internal::CaptureStderr();
            const int result = keyed ? zrLoadTextureKeyed(path.c_str(), GL_RGB, 2, 2, 0, 0, 0)
                                     : zrLoadTexture(path.c_str(), GL_RGB, GL_UNSIGNED_BYTE, 2, 2);
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "ZR:(zrLoadTexture) No Texture File: " + path + "\n");
            zrRecordStop();
            EXPECT_EQ(result, 0);
            EXPECT_EQ(zrCountCalls("glTexImage2D", GL_TEXTURE_2D), 0);
        }
    }
}

TEST_F(TextureLoader, LoadedLineOnlyWithDebug) {
    const std::string rgb = write("debug.raw", countingBytes(2 * 2 * 3));
    for (int debug : {0, 1}) {
        debugEnabled = debug;
        const std::string line = debug ? "ZR:Loaded Texture " + rgb + "\n" : "";
        testing::internal::CaptureStderr();
        EXPECT_EQ(zrLoadTexture(rgb.c_str(), GL_RGB, GL_UNSIGNED_BYTE, 2, 2), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line) << "plain, debug " << debug;
        testing::internal::CaptureStderr();
        EXPECT_EQ(zrLoadTextureKeyed(rgb.c_str(), GL_RGB, 2, 2, 0, 0, 0), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line) << "keyed, debug " << debug;
    }
}

TEST_F(TextureLoader, KeyedLoadUploadsRgbaWithTheKeyTransparent) {
    struct Case {
        GLenum format;
        Bytes file;
        int key[3];
        Bytes expected;
    };
    const Case cases[] = {
        // The tree's case: black is the key, near-black is not.
        {GL_RGB, {0, 0, 0, 0, 0, 1, 1, 0, 0, 200, 100, 50, 0, 0, 0, 9, 9, 9}, {0, 0, 0},
         {0, 0, 0, 0, 0, 0, 1, 255, 1, 0, 0, 255, 200, 100, 50, 255, 0, 0, 0, 0, 9, 9, 9, 255}},
        // An RGBA file: its alpha is skipped; only the key's low bytes count.
        {GL_RGBA, {7, 8, 9, 255, 7, 8, 9, 0, 1, 2, 3, 0, 0, 0, 0, 255, 7, 8, 10, 0, 255, 255, 255, 17},
         {0x107, 0x208, 0x309},
         {7, 8, 9, 0, 7, 8, 9, 0, 1, 2, 3, 255, 0, 0, 0, 255, 7, 8, 10, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        const std::string path = write("keyed.raw", c.file);
        const int descriptors = openDescriptors();
        zrRecordStart();
        testing::internal::CaptureStderr();
        EXPECT_EQ(zrLoadTextureKeyed(path.c_str(), c.format, 3, 2, c.key[0], c.key[1], c.key[2]), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        zrRecordStop();
        EXPECT_EQ(openDescriptors(), descriptors);
        const std::vector<GlCall>& calls = zrRecordedCalls();
        ASSERT_EQ(calls.size(), 3u) << testing::PrintToString(zrCallSummary());
        EXPECT_EQ(calls[0].name, "glPixelStorei");
        EXPECT_EQ(calls[0].args, (std::vector<double>{GL_UNPACK_ALIGNMENT, 1}));
        EXPECT_EQ(calls[1].name, "glPixelZoom");
        EXPECT_EQ(calls[1].args, (std::vector<double>{1.0, 1.0}));
        EXPECT_EQ(calls[2].name, "glTexImage2D");
        EXPECT_EQ(calls[2].args, (std::vector<double>{GL_TEXTURE_2D, 0, 4, 3, 2, 0, GL_RGBA,
                                                      GL_UNSIGNED_BYTE, 1}));
        EXPECT_EQ(readTexture(GL_RGBA, 3, 2), c.expected);
    }
}

TEST_F(TextureLoader, ShortKeyedFileIsTransparentWhereItEnds) {
    // Two of four pixels in the file; the zero-filled rest is black, the key.
    const std::string path = write("short_keyed.raw", {50, 60, 70, 80, 90, 100});
    debugEnabled = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(zrLoadTextureKeyed(path.c_str(), GL_RGB, 2, 2, 0, 0, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ZR:(zrLoadTexture) Short Texture File: " + path +
                  " (12 bytes expected, 6 found; the rest of the picture is black)\n");
    EXPECT_EQ(readTexture(GL_RGBA, 2, 2),
              (Bytes{50, 60, 70, 255, 80, 90, 100, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The program calls the loaders only while compiling a texture list: the image must live in
// the list, so calling it later makes that image current again.
TEST_F(TextureLoader, ImageUploadedInsideAListComesBackWithTheList) {
    const Bytes first = countingBytes(2 * 2 * 3);
    Bytes second(first.size(), 0x40);
    const std::string firstPath = write("first.raw", first);
    const std::string secondPath = write("second.raw", second);
    const GLuint list = glGenLists(1);
    ASSERT_NE(list, 0u);
    zrRecordStart();
    glNewList(list, GL_COMPILE);
    EXPECT_EQ(zrLoadTexture(firstPath.c_str(), GL_RGB, GL_UNSIGNED_BYTE, 2, 2), 1);
    glEndList();
    zrRecordStop();
    EXPECT_EQ(zrCountCalls("glTexImage2D", GL_TEXTURE_2D), 1);
    EXPECT_EQ(zrLoadTexture(secondPath.c_str(), GL_RGB, GL_UNSIGNED_BYTE, 2, 2), 1);
    EXPECT_EQ(readTexture(GL_RGB, 2, 2), second);
    glCallList(list);
    EXPECT_EQ(readTexture(GL_RGB, 2, 2), first);
    glDeleteLists(list, 1);
}

// ---------------------------------------------------------------------------------------
// The generated pictures, as the program loads them.

namespace {

std::string generated(const char* name) { return std::string(ZR_TEXTURE_DIR) + "/" + name; }

Bytes fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(TextureLoader, GeneratedPicturesHaveExactlyTheSizesTheProgramReads) {
    struct Case {
        const char* name;
        GLenum format;
        int width, height, components;
    };
    const Case cases[] = {
        {"road.raw", GL_RGB, 256, 256, 3},   {"ostrel.raw", GL_RGB, 256, 256, 3},
        {"tree.raw", GL_RGB, 128, 256, 3},   {"tex1.raw", GL_RGBA, 256, 128, 4},
        {"tex2.raw", GL_RGBA, 256, 128, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = fileBytes(generated(c.name));
        EXPECT_EQ(bytes.size(), (size_t)c.width * c.height * c.components);
        testing::internal::CaptureStderr();
        EXPECT_EQ(zrLoadTexture(generated(c.name).c_str(), c.format, GL_UNSIGNED_BYTE, c.width, c.height), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(readTexture(c.format, c.width, c.height), bytes);
    }
}

// Under the all-or-nothing alpha test, a tree texel is either the black key (gone) or clearly
// coloured: no holes inside the tree, no dark fringe around it, nothing at the side columns
// that GL_REPEAT would carry across to the other edge.
TEST_F(TextureLoader, GeneratedTreeIsSolidOnATransparentBackground) {
    const std::string path = generated("tree.raw");
    testing::internal::CaptureStderr();
    ASSERT_EQ(zrLoadTextureKeyed(path.c_str(), GL_RGB, 128, 256, 0, 0, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const Bytes texels = readTexture(GL_RGBA, 128, 256);
    ASSERT_EQ(texels.size(), 128u * 256u * 4u);
    int opaque = 0, darkOpaque = 0, edgeOpaque = 0, footOpaque = 0;
    for (int row = 0; row < 256; ++row) {
        for (int column = 0; column < 128; ++column) {
            const unsigned char* t = &texels[((size_t)row * 128 + column) * 4];
            if (t[3] == 0) continue;
            ++opaque;
            if (std::max({t[0], t[1], t[2]}) < 24) ++darkOpaque;
            if (column == 0 || column == 127) ++edgeOpaque;
            if (row == 0) ++footOpaque;
        }
    }
    EXPECT_GT(opaque, 128 * 256 / 4);      // a tree, not a speck
    EXPECT_LT(opaque, 128 * 256 * 3 / 4);  // with room around it
    EXPECT_EQ(darkOpaque, 0);
    EXPECT_EQ(edgeOpaque, 0);
    EXPECT_GT(footOpaque, 0);  // the first row is the foot: the trunk stands on it
}

// The top banner is drawn with s clamped: its outermost columns are stretched over the
// quarters beside it, so they must hold only what may run across the screen (the stripes).
TEST_F(TextureLoader, GeneratedTopBannerEdgeColumnsMatch) {
    const Bytes bytes = fileBytes(generated("tex2.raw"));
    ASSERT_EQ(bytes.size(), 256u * 128u * 4u);
    int visibleRows = 0;
    for (int row = 0; row < 128; ++row) {
        const unsigned char* left = &bytes[(size_t)row * 256 * 4];
        const unsigned char* right = left + 255 * 4;
        EXPECT_EQ(Bytes(left, left + 4), Bytes(right, right + 4)) << "row " << row;
        if (left[3] != 0) ++visibleRows;
    }
    EXPECT_GT(visibleRows, 0);     // the stripes reach the edges
    EXPECT_LT(visibleRows, 128 / 2);  // and the band between them is clear
}
