#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zr_options.h"
#include "tests/gl/gl_recorder.h"
#include "view/zr_view.h"

namespace {

SectionObject makeCube(float x, float y, float z, float half, GLuint list) {
    SectionObject object{};
    for (int i = 0; i < 8; ++i) {
        object.corners[i] = {(i & 1) ? x + half : x - half, (i & 2) ? y + half : y - half,
                             (i & 4) ? z + half : z - half};
    }
    object.centre = {x, y, z};
    object.radius = half * 1.7320508f;
    object.displayList = list;
    return object;
}

// Five sections in front of and behind a camera at the origin looking along +x; list names
// are 100 x (section + 1) + level, never defined (calling them is harmless). The fifth is an
// extra slot, which is never drawn.
class DrawSections : public testing::Test {
protected:
    void SetUp() override {
        zrResetOptions();
        const float centres[5] = {2.0f, 6.0f, -5.0f, 20.0f, 3.0f};  // levels 0, 1, -, 2; extra
        for (int k = 0; k < 5; ++k) {
            for (int level = 0; level < 4; ++level) {
                // Only level 0's volume is read; the others sit far behind to prove it.
                const float x = level == 0 ? centres[k] : -1000.0f;
                sections[4 * k + level] = makeCube(x, 0.0f, 0.0f, 0.5f, 100 * (k + 1) + level);
            }
        }
        track.sectionCount = 4;
        track.extraSectionCount = 1;
        track.sections = sections;
        Viewer& viewer = track.viewer;
        viewer.eye = {0.0f, 0.0f, 0.0f, 1.0f};
        viewer.forward = {1.0f, 0.0f, 0.0f, 0.0f};
        viewer.up = {0.0f, 0.0f, 1.0f, 0.0f};
        viewer.side = {0.0f, -1.0f, 0.0f, 0.0f};
        zrViewerFrustum(&viewer, 0.26794919f, 1.6f, &viewer.frustum);
    }
    void TearDown() override { zrResetOptions(); }
    std::vector<std::string> draw() {
        zrRecordStart();
        zrDrawSections(&track);
        zrRecordStop();
        return zrCallSummary();
    }
    SectionObject sections[20];
    Track track{};
};

TEST_F(DrawSections, CallsOneListPerVisibleSectionWithOptionalFlush) {
    typedef std::vector<std::string> Calls;
    struct Case {
        int appCulling, flushAfterDraw, lodEnabled;
        Calls calls;
    };
    const Case cases[] = {
        {1, 1, 1,
         {"glCallList 100", "glFlush", "glCallList 201", "glFlush", "glCallList 402", "glFlush"}},
        {1, 0, 1, {"glCallList 100", "glCallList 201", "glCallList 402"}},
        {1, 1, 0,
         {"glCallList 100", "glFlush", "glCallList 200", "glFlush", "glCallList 400", "glFlush"}},
        // Without culling every section is drawn at level 0 and nothing is flushed.
        {0, 1, 1, {"glCallList 100", "glCallList 200", "glCallList 300", "glCallList 400"}},
        {0, 0, 0, {"glCallList 100", "glCallList 200", "glCallList 300", "glCallList 400"}},
    };
    for (const Case& c : cases) {
        appCulling = c.appCulling;
        flushAfterDraw = c.flushAfterDraw;
        lodEnabled = c.lodEnabled;
        EXPECT_EQ(draw(), c.calls) << "appCulling " << c.appCulling << " flushAfterDraw "
                                   << c.flushAfterDraw << " lodEnabled " << c.lodEnabled;
    }
}

TEST_F(DrawSections, NothingForInvisibleSections) {
    // Turn round: now only section 2 (behind) is in view, and at a distance of 5: level 1.
    track.viewer.forward = {-1.0f, 0.0f, 0.0f, 0.0f};
    track.viewer.side = {0.0f, 1.0f, 0.0f, 0.0f};
    zrViewerFrustum(&track.viewer, 0.26794919f, 1.6f, &track.viewer.frustum);
    EXPECT_EQ(draw(), std::vector<std::string>({"glCallList 301", "glFlush"}));
    // Looking straight up: nothing at all.
    track.viewer.forward = {0.0f, 0.0f, 1.0f, 0.0f};
    track.viewer.up = {1.0f, 0.0f, 0.0f, 0.0f};
    track.viewer.side = {0.0f, 1.0f, 0.0f, 0.0f};
    zrViewerFrustum(&track.viewer, 0.26794919f, 1.6f, &track.viewer.frustum);
    EXPECT_TRUE(draw().empty());
    while (glGetError() != GL_NO_ERROR) {}
}

}  // namespace
