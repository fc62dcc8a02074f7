// The car model lists as compiled through the state cache, and which cars are drawn where.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "core/zr_options.h"
#include "data/zr_data.h"
#include "geometry/zr_geometry.h"
#include "render/zr_render.h"
#include "tests/gl/gl_recorder.h"
#include "tests/gl/gl_state_support.h"
#include "track/zr_track.h"
#include "view/zr_view.h"

namespace {

// Finds the capability's slot by scanning zrTrackedCapabilities and returns the cache's belief at
// that index in glStateCache.enabled. An untracked capability is reported as a test failure and
// answered false, so a wrong enum cannot pass quietly as "believed off".
bool believed(GLenum capability) {
    for (int i = 0; i < ZR_TRACKED_CAPABILITIES; ++i) {
        if (zrTrackedCapabilities[i] == capability) return glStateCache.enabled[i];
    }
    ADD_FAILURE() << "capability " << capability << " is not tracked";
    return false;
}

// These build the same text that outline and the flush test produce for glEnable, glDisable and
// runs of polygons, with the enum written as a decimal integer, so whole vectors of lines can be
// compared.
std::string on(GLenum capability) { return "glEnable " + std::to_string(capability); }
std::string off(GLenum capability) { return "glDisable " + std::to_string(capability); }
std::string polygons(int count) { return std::to_string(count) + " polygons"; }

// The calls compiled into one list, from its glNewList to its glEndList, both excluded.
std::vector<GlCall> listCalls(const std::vector<GlCall>& calls, GLuint list) {
    std::vector<GlCall> result;
    bool inside = false;
    for (const GlCall& call : calls) {
        if (call.name == "glNewList") {
            // Each glNewList decides afresh whether its calls are kept, so calls compiled into
            // other lists in the same recording are skipped.
            inside = call.args[0] == list;
        } else if (call.name == "glEndList") {
            inside = false;
        } else if (inside) {
            result.push_back(call);
        }
    }
    return result;
}

// A list's calls with each run of polygons folded to its count and state switches with their
// capability.
std::vector<std::string> outline(const std::vector<GlCall>& calls) {
    std::vector<std::string> result;
    int run = 0;
    for (const GlCall& call : calls) {
        // Each glBegin counts one polygon. The colour, normal, vertex and glEnd calls inside it
        // are dropped below, so body polygons followed by a glEnable come out as "N polygons" then
        // "glEnable E".
        if (call.name == "glBegin") {
            ++run;
            continue;
        }
        if (call.name == "glEnd" || call.name == "glColor3f" || call.name == "glNormal3f" ||
            call.name == "glVertex3f") {
            continue;
        }
        // Any other call closes the current run of polygons before it is written out.
        if (run > 0) result.push_back(polygons(run));
        run = 0;
        std::string line = call.name;
        if (call.name == "glEnable" || call.name == "glDisable") line += " " + std::to_string((long)call.args[0]);
        result.push_back(line);
    }
    // A list that ends on polygons still reports its last run.
    if (run > 0) result.push_back(polygons(run));
    return result;
}

// Every car model list opens with these five calls; ModelLandsUprightInTheCarsFrame replays their
// arguments.
const std::vector<std::string> transform = {"glPushMatrix", "glTranslatef", "glScalef", "glRotatef", "glRotatef"};

// head is taken by value, so the shared transform vector is never changed.
std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Both models compiled from the cache as start-up leaves it: culling and stipple off in GL and
// believed off.
class CarModels : public testing::Test {
protected:
    void SetUp() override {
        // glPopAttrib in TearDown restores GL but not the cache, so the cache is saved here and
        // restored separately.
        saved = glStateCache;
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDisable(GL_CULL_FACE);
        glDisable(GL_POLYGON_STIPPLE);
        // Brings the cache in line with GL, so both capabilities are believed off before anything
        // compiles.
        zrReadGlState();
        zrRecordStart();
        // The order matters. The lead model compiles from the start-up belief, and the other model
        // compiles after the lead's list has left culling believed on.
        // ListsHoldOnlyTheSwitchesTheCachePassedOn checks the difference.
        lead = zrBuildCarModel();
        other = zrBuildCarModel();
        zrRecordStop();
        calls = zrRecordedCalls();
    }
    void TearDown() override {
        // Each model owns two lists, a full-detail one and a low-detail one, and all four are
        // deleted.
        for (GLuint list : {lead.displayList, lead.altDisplayList, other.displayList, other.altDisplayList}) {
            glDeleteLists(list, 1);
        }
        glPopAttrib();
        glStateCache = saved;
    }
    GlStateCache saved;
    SectionObject lead{}, other{};
    std::vector<GlCall> calls;
};

}  // namespace

TEST_F(CarModels, ListsHoldOnlyTheSwitchesTheCachePassedOn) {
    // The first entry of a model table is its polygon count, as CarModelTable shows.
    const int body = (int)carBodyTable[0];
    const int windows = (int)carWindowsTable[0];
    // Culling believed off already: the lead car's list has no glDisable(GL_CULL_FACE).
    EXPECT_EQ(outline(listCalls(calls, lead.displayList)),
              joined(transform, {polygons(body), on(GL_POLYGON_STIPPLE), polygons(windows),
                                 off(GL_POLYGON_STIPPLE), on(GL_CULL_FACE), "glPopMatrix"}));
    // By now culling is believed on: the other cars' windows are drawn from both sides.
    EXPECT_EQ(outline(listCalls(calls, other.displayList)),
              joined(transform, {polygons(body), on(GL_POLYGON_STIPPLE), off(GL_CULL_FACE), polygons(windows),
                                 off(GL_POLYGON_STIPPLE), on(GL_CULL_FACE), "glPopMatrix"}));
    // The low-detail car: same transformation, no switches.
    const std::vector<std::string> lowDetail =
        joined(transform, {polygons((int)carLowDetailTable[0]), "glPopMatrix"});
    // The low-detail lists switch nothing, so the lead's and the other car's are expected to be
    // identical.
    EXPECT_EQ(outline(listCalls(calls, lead.altDisplayList)), lowDetail);
    EXPECT_EQ(outline(listCalls(calls, other.altDisplayList)), lowDetail);

    EXPECT_EQ(zrCountCalls("glNewList", lead.displayList), 1);
    EXPECT_EQ(zrCountCalls("glNewList", other.altDisplayList), 1);
    // Two models with two lists each make four compiled lists in all.
    EXPECT_EQ(zrCallsNamed("glNewList").size(), 4u);
    // GL_COMPILE only stores the calls, so none of the switches in the lists reach GL while
    // compiling.
    for (const GlCall& call : zrCallsNamed("glNewList")) EXPECT_EQ(call.args[1], GL_COMPILE);
    EXPECT_NE(lead.displayList, other.displayList);
    EXPECT_NE(lead.displayList, lead.altDisplayList);
    EXPECT_EQ(glIsList(lead.altDisplayList), GL_TRUE);
}

// The lists were compiled and never run. Their closing glEnable(GL_CULL_FACE) changed only the
// cache, while GL keeps culling off from SetUp. Each list's glDisable(GL_POLYGON_STIPPLE) leaves
// stipple believed off, and it is off in GL too.
TEST_F(CarModels, CacheBelievesCullingOnWhileGlHasItOff) {
    EXPECT_TRUE(believed(GL_CULL_FACE));
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_FALSE);
    EXPECT_FALSE(believed(GL_POLYGON_STIPPLE));
    EXPECT_EQ(glIsEnabled(GL_POLYGON_STIPPLE), GL_FALSE);
}

TEST_F(CarModels, ModelLandsUprightInTheCarsFrame) {
    // Replays the list's transformation: model (x, y, z) goes to (-0.015 x, 0.015 z, 0.015 y + 0.04).
    for (GLuint list : {lead.displayList, lead.altDisplayList}) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        // The identity is loaded so the matrix read back below holds only the list's own
        // transformation.
        glLoadIdentity();
        for (const GlCall& call : listCalls(calls, list)) {
            const std::vector<double>& a = call.args;
            if (call.name == "glTranslatef") glTranslatef(a[0], a[1], a[2]);
            if (call.name == "glScalef") glScalef(a[0], a[1], a[2]);
            if (call.name == "glRotatef") glRotatef(a[0], a[1], a[2], a[3]);
        }
        GLfloat m[16];
        // The matrix comes back in column order, so m[0], m[4], m[8], m[12] form its first row.
        // With (1, 2, 3) the expected point is (-0.015, 0.045, 0.07).
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        glPopMatrix();
        const float x = 1.0f, y = 2.0f, z = 3.0f;
        EXPECT_NEAR(m[0] * x + m[4] * y + m[8] * z + m[12], -0.015f * x, 1e-6) << "list " << list;
        EXPECT_NEAR(m[1] * x + m[5] * y + m[9] * z + m[13], 0.015f * z, 1e-6) << "list " << list;
        EXPECT_NEAR(m[2] * x + m[6] * y + m[10] * z + m[14], 0.015f * y + 0.04f, 1e-6) << "list " << list;
    }
}

TEST_F(CarModels, BoxCoversBodyAndWindowsInModelUnits) {
    // A car model records no polygons in polygonCount.
    EXPECT_EQ(lead.polygonCount, 0);
    for (const SectionObject* model : {&lead, &other}) {
        // The box is in the model's own units, before the list's 0.015 scale, and both models have
        // the same one.
        EXPECT_NEAR(model->boxMin.x, -7.37f, 0.01f);
        EXPECT_NEAR(model->boxMax.x, 7.07f, 0.01f);
        EXPECT_NEAR(model->boxMin.y, -2.59f, 0.01f);
        EXPECT_NEAR(model->boxMax.y, 1.16f, 0.01f);  // the windows' top, above the body's 1.02
        EXPECT_NEAR(model->boxMin.z, -3.17f, 0.01f);
        EXPECT_NEAR(model->boxMax.z, 3.17f, 0.01f);
    }
}

TEST(CarModelTable, IssuesEachPolygonWithItsColourNormalsAndBox) {
    // The table opens with its polygon count. Each polygon then has four header floats ending in
    // its colour, followed by six floats per vertex: position, then normal. These two polygons
    // have three and four vertices.
    const float table[] = {
        2,
        2, 0.1f, 0.2f, 0.3f,
        1, 2, 3, 0, 0, 1,
        -4, 5, 6, 0, 1, 0,
        7, -8, 9, 1, 0, 0,
        3, 0.4f, 0.5f, 0.6f,
        0, 0, -10, 0, 0, -1,
        1, 0, 0, 0, 0, -1,
        1, 1, 0, 0, 0, -1,
        0, 1, 0, 0, 0, -1,
    };
    SectionObject record{};
    zrBoxInit(&record);
    const GLuint list = glGenLists(1);
    // Recording starts inside a throwaway compiled list, so the drawing calls are captured without
    // drawing and glNewList itself is not recorded.
    glNewList(list, GL_COMPILE);
    zrRecordStart();
    const int count = zrDrawModelTable(table, &record);
    zrRecordStop();
    glEndList();
    glDeleteLists(list, 1);

    EXPECT_EQ(count, 2);
    std::vector<std::string> names;
    for (const GlCall& call : zrRecordedCalls()) names.push_back(call.name);
    std::vector<std::string> expected = {"glBegin", "glColor3f"};
    for (int v = 0; v < 3; ++v) expected.insert(expected.end(), {"glNormal3f", "glVertex3f"});
    expected.insert(expected.end(), {"glEnd", "glBegin", "glColor3f"});
    for (int v = 0; v < 4; ++v) expected.insert(expected.end(), {"glNormal3f", "glVertex3f"});
    expected.push_back("glEnd");
    ASSERT_EQ(names, expected);

    // The indices follow the expected sequence. Index 10 is the second glColor3f, after the first
    // polygon's eight calls and the second glBegin. Index 18 is the quad's fourth glVertex3f.
    const std::vector<GlCall>& calls = zrRecordedCalls();
    // Each polygon is issued as one GL_POLYGON.
    EXPECT_EQ(calls[0].args[0], GL_POLYGON);
    EXPECT_EQ(calls[1].args, (std::vector<double>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(calls[4].args, (std::vector<double>{0, 1, 0}));    // normal of the second vertex
    EXPECT_EQ(calls[5].args, (std::vector<double>{-4, 5, 6}));   // the second vertex
    EXPECT_EQ(calls[10].args, (std::vector<double>{0.4f, 0.5f, 0.6f}));
    EXPECT_EQ(calls[18].args, (std::vector<double>{0, 1, 0}));   // last vertex of the quad
    // The box takes each axis extreme from any vertex. Min x -4 and max y 5 come from the second
    // vertex, min y -8 and max z 9 from the third, and min z -10 from the quad.
    EXPECT_EQ(record.boxMin.x, -4.0f);
    EXPECT_EQ(record.boxMin.y, -8.0f);
    EXPECT_EQ(record.boxMin.z, -10.0f);
    EXPECT_EQ(record.boxMax.x, 7.0f);
    EXPECT_EQ(record.boxMax.y, 5.0f);
    EXPECT_EQ(record.boxMax.z, 9.0f);
}

TEST(CarModelTable, EmptyOrNegativeCountIssuesNothing) {
    const float empty[] = {0, 2, 1, 1, 1};
    const float negative[] = {-3, 2, 1, 1, 1};
    // A count of zero and a negative count behave alike: zrDrawModelTable returns 0 and issues no
    // call.
    for (const float* table : {empty, negative}) {
        SectionObject record{};
        zrBoxInit(&record);
        zrRecordStart();
        EXPECT_EQ(zrDrawModelTable(table, &record), 0);
        zrRecordStop();
        EXPECT_TRUE(zrRecordedCalls().empty());
        // zrBoxInit leaves min above max, and no vertex was added to change that.
        EXPECT_GT(record.boxMin.x, record.boxMax.x) << "the box stays empty";
    }
}

namespace {

// These names are never compiled. They only make each glCallList argument show which model and
// detail level was chosen.
const GLuint leadList = 8101, leadAlt = 8102, otherList = 8201, otherAlt = 8202;

// Fake model lists on a local track; every tracked capability off to begin with.
class DrawCars : public testing::Test {
protected:
    void SetUp() override {
        // Paired with zrTestEndCleanState in TearDown, which receives the same saved cache.
        zrTestBeginCleanState(&saved);
        zrResetOptions();
        zrLoadTrack(&track, "track.rg");
        track.param = track.startParam;  // 3.1, just past paramStart
        lead.displayList = leadList;
        lead.altDisplayList = leadAlt;
        other.displayList = otherList;
        other.altDisplayList = otherAlt;
    }
    void TearDown() override {
        // Stops recording even if a test left it running.
        zrRecordStop();
        zrTestEndCleanState(&saved);
        zrResetOptions();
    }
    void draw() {
        zrRecordStart();
        zrDrawCars(&track, &lead, &other);
        zrRecordStop();
    }
    Track track{};
    SectionObject lead{}, other{};
    GlStateCache saved;
};

}  // namespace

TEST_F(DrawCars, WhichCarsWithWhichModel) {
    struct Case {
        int extra, selected, ride, lowDetail;
        std::vector<int> cars;
        std::vector<GLuint> lists;
    };
    // Car 0 is drawn with the lead's list and every other car with the other model's list;
    // lowDetailCars switches both to the alternate lists. With rideView 1 the selected car is
    // skipped. For example, extraCars 3 and selectedCar 2 draw cars 0, 1 and 3.
    const Case cases[] = {
        {0, 0, 1, 0, {}, {}},                                       // riding the only car
        {0, 0, 0, 0, {0}, {leadList}},                              // watching it
        {3, 2, 1, 0, {0, 1, 3}, {leadList, otherList, otherList}},  // riding car 2
        {3, 2, 0, 0, {0, 1, 2, 3}, {leadList, otherList, otherList, otherList}},
        {1, 0, 0, 1, {0, 1}, {leadAlt, otherAlt}},                  // key x
        {2, 0, 1, 1, {1, 2}, {otherAlt, otherAlt}},
    };
    for (const Case& c : cases) {
        extraCars = c.extra;
        selectedCar = c.selected;
        rideView = c.ride;
        lowDetailCars = c.lowDetail;
        draw();
        const std::string label = "extraCars " + std::to_string(c.extra) + " selectedCar " +
                                  std::to_string(c.selected) + " rideView " + std::to_string(c.ride);
        std::vector<GLuint> lists;
        for (const GlCall& call : zrCallsNamed("glCallList")) lists.push_back((GLuint)call.args[0]);
        EXPECT_EQ(lists, c.lists) << label;

        const std::vector<GlCall> translations = zrCallsNamed("glTranslatef");
        const std::vector<GlCall> turns = zrCallsNamed("glMultMatrixf");
        // Each drawn car gets exactly one glTranslatef to its position and one glMultMatrixf for
        // its orientation.
        ASSERT_EQ(translations.size(), c.cars.size()) << label;
        ASSERT_EQ(turns.size(), c.cars.size()) << label;
        for (size_t k = 0; k < c.cars.size(); ++k) {
            TrackFrame frame;
            // The expected frame is computed independently from the car's track parameter.
            zrTrackFrame(&track, zrCarParam(&track, c.cars[k]), &frame);
            EXPECT_FLOAT_EQ(translations[k].args[0], frame.position.x) << label << " car " << c.cars[k];
            EXPECT_FLOAT_EQ(translations[k].args[1], frame.position.y) << label << " car " << c.cars[k];
            EXPECT_FLOAT_EQ(translations[k].args[2], frame.position.z) << label << " car " << c.cars[k];
            // Read by GL in column order: columns tangent, side, up.
            const Vec4 columns[3] = {frame.tangent, frame.side, frame.up};
            // The fourth element of each orientation column is 0.
            for (int col = 0; col < 3; ++col) {
                EXPECT_NEAR(turns[k].args[4 * col + 0], columns[col].x, 1e-5) << label << " column " << col;
                EXPECT_NEAR(turns[k].args[4 * col + 1], columns[col].y, 1e-5) << label << " column " << col;
                EXPECT_NEAR(turns[k].args[4 * col + 2], columns[col].z, 1e-5) << label << " column " << col;
                EXPECT_NEAR(turns[k].args[4 * col + 3], 0.0, 1e-6) << label;
            }
            // The matrix carries no translation, since glTranslatef places the car, and its last
            // element is 1.
            EXPECT_NEAR(turns[k].args[12], 0.0, 1e-6) << label;
            EXPECT_NEAR(turns[k].args[15], 1.0, 1e-6) << label;
        }
    }
}

TEST_F(DrawCars, LightingAndColourMaterialComeOnAndStay) {
    rideView = 1;  // no car drawn at all: the switches still happen
    draw();
    // Exactly these three enables are recorded and nothing switches them back off; afterwards GL
    // and the cache agree.
    EXPECT_EQ(zrCallSummary(), (std::vector<std::string>{on(GL_LIGHTING), on(GL_LIGHT0), on(GL_COLOR_MATERIAL)}));
    for (GLenum capability : {GL_LIGHTING, GL_LIGHT0, GL_COLOR_MATERIAL}) {
        EXPECT_EQ(glIsEnabled(capability), GL_TRUE) << capability;
        EXPECT_TRUE(believed(capability)) << capability;
    }
}

TEST_F(DrawCars, EachCarIsFlushedWhenFlushAfterDrawIsSet) {
    extraCars = 2;
    rideView = 0;
    // Flushing runs first, so the lighting switches are recorded in that round only.
    for (int flush : {1, 0}) {
        flushAfterDraw = flush;
        draw();
        // The first round switches lighting on; the second finds it believed on.
        std::vector<std::string> expected;
        if (flush == 1) expected = {on(GL_LIGHTING), on(GL_LIGHT0), on(GL_COLOR_MATERIAL)};
        // extraCars 2 with rideView 0 draws cars 0, 1 and 2: the lead list once, then the other
        // model's list twice.
        for (GLuint list : {leadList, otherList, otherList}) {
            expected.insert(expected.end(), {"glPushMatrix", "glTranslatef", "glMultMatrixf",
                                             "glCallList " + std::to_string(list)});
            // glFlush comes after the list is called and before the matrix is popped.
            if (flush == 1) expected.push_back("glFlush");
            expected.push_back("glPopMatrix");
        }
        std::vector<std::string> actual;
        for (const GlCall& call : zrRecordedCalls()) {
            std::string line = call.name;
            // Only glEnable and glCallList carry their argument, so the other calls compare by
            // name alone.
            if (call.name == "glEnable" || call.name == "glCallList") line += " " + std::to_string((long)call.args[0]);
            actual.push_back(line);
        }
        EXPECT_EQ(actual, expected) << "flushAfterDraw " << flush;
    }
}

TEST_F(DrawCars, CarJustBehindTheStartIsDrawnNearTheEndOfTheLoop) {
    extraCars = 1;
    rideView = 1;  // riding car 0: only car 1 is drawn
    // Car 0 sits at 3.1, so car 1, behind it, falls before the start and must be placed near the
    // end of the loop.
    ASSERT_FLOAT_EQ(track.param, 3.1f);
    draw();
    const std::vector<GlCall> translations = zrCallsNamed("glTranslatef");
    ASSERT_EQ(translations.size(), 1u);
    TrackFrame nearEnd;
    zrTrackFrame(&track, 12.849999f, &nearEnd);  // 12.999999 - (3.0 - 2.85)
    EXPECT_NEAR(translations[0].args[0], nearEnd.position.x, 1e-4);
    EXPECT_NEAR(translations[0].args[1], nearEnd.position.y, 1e-4);
    EXPECT_NEAR(translations[0].args[2], nearEnd.position.z, 1e-4);
    // Behind the lead car, not on top of it.
    TrackFrame leadFrame;
    zrTrackFrame(&track, track.param, &leadFrame);
    // The distance check confirms car 1 was not placed on top of car 0 when its parameter wrapped.
    const double dx = translations[0].args[0] - leadFrame.position.x;
    const double dy = translations[0].args[1] - leadFrame.position.y;
    const double dz = translations[0].args[2] - leadFrame.position.z;
    EXPECT_GT(sqrt(dx * dx + dy * dy + dz * dz), 0.1);
}
