// The GL state cache: which requests reach GL, read through the call recorder.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "render/zr_render.h"
#include "tests/gl/gl_recorder.h"
#include "view/zr_view.h"

namespace {

// Tracked capabilities, listed in the order the tests take for the cache's slots.
// ReadsEachFlagFromGlInTheTrackedOrder checks this order against zrTrackedCapabilities, and slotOf
// and the per-slot loops rely on it.
const GLenum readOrder[ZR_TRACKED_CAPABILITIES] = {
    GL_LINE_STIPPLE, GL_LIGHTING, GL_LIGHT0,          GL_FOG,           GL_DEPTH_TEST,
    GL_DITHER,       GL_CULL_FACE, GL_POLYGON_STIPPLE, GL_COLOR_MATERIAL,
};

// Searches readOrder linearly for the cache slot of a capability. For example, slotOf(GL_FOG) is
// 3, and an untracked capability gives -1, which no caller may use as an index.
int slotOf(GLenum capability) {
    for (int i = 0; i < ZR_TRACKED_CAPABILITIES; ++i) {
        if (readOrder[i] == capability) return i;
    }
    return -1;
}

// Builds a call as the summaries print it: the name, a space, then the enum's decimal value. The
// result is compared with zrCallSummary entries.
std::string call(const char* name, GLenum arg) { return std::string(name) + " " + std::to_string(arg); }

// Leaves GL and the cache as the test found them: the binary shares one context.
class StateCache : public testing::Test {
protected:
    void SetUp() override {
        // Copies the cache before any test step touches it, so TearDown can put it back.
        saved = glStateCache;
        // Saves GL's enable, lighting and polygon state, which includes shade model and polygon
        // mode. TearDown's glPopAttrib restores it.
        glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_POLYGON_BIT);
        // A known start: every tracked capability off in GL and in the cache.
        for (GLenum capability : readOrder) glDisable(capability);
        // Reloads the cache from GL after the disables, so both agree that everything is off.
        // Without this, a flag left on by an earlier test would make a later disable reach GL and
        // break the expected summaries.
        zrReadGlState();
    }
    void TearDown() override {
        // Stops recording even when an ASSERT ended the test before its own stop.
        zrRecordStop();
        glPopAttrib();
        glStateCache = saved;
    }
    GlStateCache saved;
};

}  // namespace

TEST_F(StateCache, ReadsEachFlagFromGlInTheTrackedOrder) {
    // An irregular pattern, so a flag read into the wrong slot shows.
    const bool pattern[ZR_TRACKED_CAPABILITIES] = {true, false, false, true, false, true, true, false, true};
    for (int i = 0; i < ZR_TRACKED_CAPABILITIES; ++i) {
        if (pattern[i]) glEnable(readOrder[i]); else glDisable(readOrder[i]);
    }
    // Each slot must pick up its own capability's state. A shifted index would break the irregular
    // pattern.
    zrReadGlState();
    for (int i = 0; i < ZR_TRACKED_CAPABILITIES; ++i) {
        EXPECT_EQ(zrTrackedCapabilities[i], readOrder[i]) << "slot " << i;
        EXPECT_EQ(glStateCache.enabled[i], pattern[i]) << "slot " << i;
    }
}

TEST_F(StateCache, RedundantRequestOfATrackedCapabilityNeverReachesGl) {
    for (GLenum capability : readOrder) {
        zrRecordStart();
        // This disable is redundant from the start, so the summary must hold exactly one enable
        // and one disable per capability.
        zrDisable(capability);  // believed off already
        zrEnable(capability);
        zrEnable(capability);
        // glIsEnabled asks GL directly, confirming that the skipped second request left GL as the
        // first one set it.
        EXPECT_EQ(glIsEnabled(capability), GL_TRUE);
        zrDisable(capability);
        zrDisable(capability);
        EXPECT_EQ(glIsEnabled(capability), GL_FALSE);
        zrRecordStop();
        EXPECT_EQ(zrCallSummary(), (std::vector<std::string>{call("glEnable", capability),
                                                             call("glDisable", capability)}))
            << "capability " << capability;
    }
}

TEST_F(StateCache, UntrackedCapabilitiesReachGlEveryTime) {
    for (GLenum capability : {GL_TEXTURE_2D, GL_ALPHA_TEST, GL_NORMALIZE, GL_SCISSOR_TEST}) {
        // Snapshot used to prove that untracked requests never write into any tracked flag.
        const GlStateCache before = glStateCache;
        zrRecordStart();
        zrEnable(capability);
        zrEnable(capability);
        zrDisable(capability);
        zrDisable(capability);
        zrRecordStop();
        EXPECT_EQ(zrCountCalls("glEnable", capability), 2) << capability;
        EXPECT_EQ(zrCountCalls("glDisable", capability), 2) << capability;
        EXPECT_EQ(memcmp(before.enabled, glStateCache.enabled, sizeof before.enabled), 0) << capability;
    }
}

TEST_F(StateCache, EachTrackedCapabilityHasItsOwnFlag) {
    for (int slot = 0; slot < ZR_TRACKED_CAPABILITIES; ++slot) {
        zrRecordStart();
        zrEnable(readOrder[slot]);
        // Every other capability is still believed off: disabling it calls nothing.
        for (int other = 0; other < ZR_TRACKED_CAPABILITIES; ++other) {
            if (other != slot) zrDisable(readOrder[other]);
        }
        zrRecordStop();
        EXPECT_EQ(zrCallSummary(), std::vector<std::string>{call("glEnable", readOrder[slot])}) << "slot " << slot;
        for (int other = 0; other < ZR_TRACKED_CAPABILITIES; ++other) {
            // Only the enabled slot's flag may be true; two capabilities sharing a flag would show
            // here.
            EXPECT_EQ(glStateCache.enabled[other], other == slot) << "enabled slot " << slot << ", flag " << other;
        }
        // Puts GL and the cache back to all-off before the next slot is tried.
        zrDisable(readOrder[slot]);
    }
}

TEST_F(StateCache, FirstShadeModelAndPolygonModeAlwaysReachGl) {
    // The start values: nothing set yet. GL already holds GL_SMOOTH and GL_FILL, its defaults,
    // but the cache cannot know that.
    glShadeModel(GL_SMOOTH);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // -1 matches no real request, so the first call of each kind always differs from the cache.
    glStateCache.shadeModel = -1;
    glStateCache.polygonFace = -1;
    glStateCache.polygonMode = -1;

    zrRecordStart();
    zrShadeModel(GL_SMOOTH);
    zrShadeModel(GL_SMOOTH);
    zrShadeModel(GL_FLAT);
    zrShadeModel(GL_FLAT);
    zrPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    zrPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    zrPolygonMode(GL_FRONT, GL_FILL);           // face differs
    zrPolygonMode(GL_FRONT, GL_LINE);           // mode differs
    zrPolygonMode(GL_FRONT_AND_BACK, GL_LINE);  // face differs again
    zrPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    zrRecordStop();

    // Trace: the ten requests give six calls (SMOOTH, FLAT, then FRONT_AND_BACK/FILL, FRONT/FILL,
    // FRONT/LINE, FRONT_AND_BACK/LINE). Each repeat is dropped because both face and mode matched
    // the cached pair.
    const std::vector<GlCall>& calls = zrRecordedCalls();
    const std::vector<std::vector<double>> expected = {
        {GL_SMOOTH}, {GL_FLAT},
        {GL_FRONT_AND_BACK, GL_FILL}, {GL_FRONT, GL_FILL}, {GL_FRONT, GL_LINE}, {GL_FRONT_AND_BACK, GL_LINE},
    };
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t k = 0; k < calls.size(); ++k) {
        EXPECT_EQ(calls[k].name, k < 2 ? "glShadeModel" : "glPolygonMode") << k;
        EXPECT_EQ(calls[k].args, expected[k]) << k;
    }
    GLint shade = 0;
    GLint modes[2] = {0, 0};
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    // GL_POLYGON_MODE returns two values, the front and back modes, so both must be LINE.
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(shade, GL_FLAT);
    EXPECT_EQ(modes[0], GL_LINE);
    EXPECT_EQ(modes[1], GL_LINE);
}

TEST_F(StateCache, RequestWhileCompilingAListChangesTheFlagAtOnce) {
    const GLuint list = glGenLists(1);
    zrRecordStart();
    // In GL_COMPILE mode, commands are recorded into the list without being run.
    glNewList(list, GL_COMPILE);
    zrEnable(GL_FOG);
    glEndList();
    // GL has not changed yet, the cache already believes fog on.
    EXPECT_EQ(glIsEnabled(GL_FOG), GL_FALSE);
    EXPECT_TRUE(glStateCache.enabled[slotOf(GL_FOG)]);
    zrEnable(GL_FOG);  // skipped although GL still has fog off
    EXPECT_EQ(glIsEnabled(GL_FOG), GL_FALSE);
    glCallList(list);
    zrRecordStop();
    // The list itself carries the one glEnable, so calling it changes GL.
    EXPECT_EQ(glIsEnabled(GL_FOG), GL_TRUE);
    EXPECT_EQ(zrCountCalls("glEnable", GL_FOG), 1);
    // glEndList has no argument, so its summary entry is the bare name.
    EXPECT_EQ(zrCallSummary(), (std::vector<std::string>{call("glNewList", list), call("glEnable", GL_FOG),
                                                         "glEndList", call("glCallList", list)}));
    glDeleteLists(list, 1);
}

TEST_F(StateCache, LightsSwitchLightingAndLightZeroTogether) {
    zrRecordStart();
    zrLightsOn();
    // Skipped, since both flags are already on; the summary expects one enable of each.
    zrLightsOn();
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_LIGHT0), GL_TRUE);
    zrLightsOff();
    zrLightsOff();
    zrRecordStop();
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_LIGHT0), GL_FALSE);
    // Lighting comes before light 0, both on the way on and on the way off.
    EXPECT_EQ(zrCallSummary(), (std::vector<std::string>{call("glEnable", GL_LIGHTING), call("glEnable", GL_LIGHT0),
                                                         call("glDisable", GL_LIGHTING), call("glDisable", GL_LIGHT0)}));
}

TEST_F(StateCache, ObjectsAreCalledByTheirList) {
    SectionObject object = {};
    object.displayList = 4711;  // never made: calling it draws nothing
    zrRecordStart();
    zrDrawObject(&object);
    zrDrawSky(&object);
    zrRecordStop();
    // The summary prints only the first argument, so glColor3f shows as 0. The next line checks
    // all three arguments.
    ASSERT_EQ(zrCallSummary(), (std::vector<std::string>{"glCallList 4711", "glColor3f 0", "glCallList 4711"}));
    EXPECT_EQ(zrRecordedCalls()[1].args, (std::vector<double>{0.0, 0.0, 1.0}));
}
