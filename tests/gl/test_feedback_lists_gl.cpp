// Every kind of display list the scene pass calls comes back whole in feedback mode (key y):
// the primitives a list returns are exactly those its commands return when executed directly.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/zr_data.h"
#include "geometry/zr_geometry.h"
#include "render/zr_render.h"
#include "scenery/zr_scenery.h"
#include "tests/gl/gl_program_support.h"
#include "tests/gl/gl_state_support.h"
#include "view/zr_view.h"

using namespace programtest;

namespace {

int feedbackOf(const std::function<void()>& draw, std::vector<float>* values) {
    // The banner and tree lists switch culling themselves: both answers start from it off.
    glDisable(GL_CULL_FACE);
    values->assign(400000, 0.0f);
    glFeedbackBuffer((GLsizei)values->size(), GL_3D, values->data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const int count = glRenderMode(GL_RENDER);
    values->resize(count > 0 ? (size_t)count : 0);
    return count;
}

// Compiles the commands into a list while executing them, in feedback mode, then calls the
// list in feedback mode: both answers must be the same primitives.
void expectListComesBackWhole(const std::string& what, const std::function<void()>& emit) {
    static GLuint scratch = 0;
    if (scratch == 0) scratch = glGenLists(1);
    std::vector<float> direct, fromList;
    const int directCount = feedbackOf(
        [&] {
            glNewList(scratch, GL_COMPILE_AND_EXECUTE);
            emit();
            glEndList();
        },
        &direct);
    const int listCount = feedbackOf([&] { glCallList(scratch); }, &fromList);
    EXPECT_GT(directCount, 0) << what << ": nothing to compare";
    EXPECT_EQ(listCount, directCount) << what;
    EXPECT_TRUE(fromList == direct) << what << ": the list returned other primitives";
}

class FeedbackLists : public Program {
protected:
    void SetUp() override {
        Program::SetUp();
        zrTestBeginCleanState(&savedCache);
        // The whole track area in view, nothing culled.
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(-12, 12, -12, 12, -60, 60);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(-30.0f, 1.0f, 0.0f, 0.0f);
    }
    void TearDown() override {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        zrTestEndCleanState(&savedCache);
        Program::TearDown();
    }
    GlStateCache savedCache;
};

}  // namespace

TEST_F(FeedbackLists, EverySectionTypeAtEveryLevel) {
    typedef void (*Generator)(Track*, ParamList*, SectionObject*, float, int, GLuint);
    struct Kind {
        const char* name;
        int section;  // a section of the built-in track to take the samples from
        std::function<void(ParamList*, SectionObject*, int)> emit;
    };
    auto plain = [](Generator generator) {
        return [generator](ParamList* list, SectionObject* object, int lod) {
            generator(&raceTrack, list, object, sectionScale, lod, roadTextureList);
        };
    };
    const Kind kinds[] = {
        {"road", 2, plain(zrRoadSection)},
        {"tunnel", 3, plain(zrTunnelSection)},
        {"viaduct", 4, plain(zrViaductSection)},
        {"truss", 6, plain(zrTrussSection)},
        {"banner", 5,
         [](ParamList* list, SectionObject* object, int lod) {
             zrBannerSection(&raceTrack, list, object, sectionScale, lod, logoTextureList,
                             roadTextureList);
         }},
        {"trees", 0,
         [](ParamList* list, SectionObject* object, int lod) {
             zrTreeSection(&raceTrack, list, object, sectionScale, lod, treeTextureList,
                           roadTextureList);
         }},
    };
    const float span = (raceTrack.paramEnd - raceTrack.paramStart) / (float)raceTrack.sectionCount;
    for (const Kind& kind : kinds) {
        const float p0 = raceTrack.paramStart + (float)kind.section * span;
        ParamList list = {p0, p0 + span, nullptr};
        zrSampleByLength(&raceTrack, &list, p0, p0 + span);
        zrParamListAppend(&list, p0 + span);
        for (int lod = 0; lod < 4; ++lod) {
            if (kind.emit == nullptr) continue;
            SectionObject object{};
            zrBoxInit(&object);
            if (std::string(kind.name) == "tunnel" && lod == 3) continue;  // an empty list
            expectListComesBackWhole(std::string(kind.name) + " level " + std::to_string(lod),
                                     [&] { kind.emit(&list, &object, lod); });
        }
        zrParamListFree(&list);
    }
}

TEST_F(FeedbackLists, TerrainSkyAndCars) {
    SectionObject object{};
    zrBoxInit(&object);
    expectListComesBackWhole("terrain", [&] { zrEmitTerrain(&object); });
    expectListComesBackWhole("sky", [] { zrEmitSky(); });
    glPushMatrix();
    glScalef(0.015f, 0.015f, 0.015f);
    expectListComesBackWhole("car body", [&] { zrDrawModelTable(carBodyTable, &object); });
    expectListComesBackWhole("low-detail car", [&] { zrDrawModelTable(carLowDetailTable, &object); });
    glPopMatrix();
}
