#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/unit_support.h"
#include "track/zr_track.h"

namespace {

class Arc : public testing::Test {
protected:
    void SetUp() override { zrLoadTrack(&track, "track.rg"); }
    Track track{};
};

std::vector<float> listValues(const ParamList* list) {
    std::vector<float> values;
    for (const ParamNode* node = list->head; node != nullptr; node = node->next) {
        values.push_back(node->param);
    }
    return values;
}

float distance(const Vec3& a, const Vec3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

// Every accepted chord falls short of its arc by about 4/3 of its defect, and the defect is
// below the tolerance: a sum of chords lies below the curve, by less than 1.5 tolerances per
// accepted interval. Above the curve only by the float noise of the points.
void expectChordSumJustBelowCurve(double chords, double curve, size_t accepted, double tolerance,
                                  const std::string& what) {
    EXPECT_LE(chords, curve + 1e-5) << what;
    EXPECT_GE(chords, curve - 1.5 * tolerance * (double)accepted) << what;
}

TEST_F(Arc, WholeTrackLengthAgreesWithFinePolyline) {
    const float length = zrArcLength(&track, track.paramStart, track.paramEnd);
    EXPECT_NEAR(length, 34.5, 0.1);
    ParamList list = {track.paramStart, track.paramEnd, nullptr};
    const float sampled = zrSampleByLength(&track, &list, track.paramStart, track.paramEnd);
    const size_t accepted = listValues(&list).size();
    zrParamListFree(&list);
    const double curve = polylineLength(&track, track.paramStart, track.paramEnd, 40000);
    expectChordSumJustBelowCurve(length, curve, accepted, track.lengthTolerance, "arc length");
    expectChordSumJustBelowCurve(sampled, curve, accepted, track.lengthTolerance, "sampled");
}

// The nine sections sampled as the section build does: sample [p0, p1], then append p1.
TEST_F(Arc, EverySectionSampledStrictlyAscendingFromStartToEnd) {
    const float span = (track.paramEnd - track.paramStart) / (float)track.sectionCount;
    double sum = 0.0;
    for (int s = 0; s < track.sectionCount; ++s) {
        const float p0 = track.paramStart + (float)s * span;
        const float p1 = p0 + span;
        ParamList list = {p0, p1, nullptr};
        const float sampled = zrSampleByLength(&track, &list, p0, p1);
        sum += sampled;
        zrParamListAppend(&list, p1);
        const std::vector<float> values = listValues(&list);
        ASSERT_GE(values.size(), 3u) << s;
        EXPECT_EQ(values.front(), p0) << s;
        EXPECT_EQ(values.back(), p1) << s;
        for (size_t i = 1; i < values.size(); ++i) {
            EXPECT_LT(values[i - 1], values[i]) << "section " << s << " node " << i;
        }
        // Both routines measure the section against the curve itself, each on its own.
        const double curve = polylineLength(&track, p0, p1, 4000);
        const std::string what = "section " + std::to_string(s);
        expectChordSumJustBelowCurve(sampled, curve, values.size() - 1, track.lengthTolerance, what);
        expectChordSumJustBelowCurve(zrArcLength(&track, p0, p1), curve, values.size() - 1,
                                     track.lengthTolerance, what + " arc length");
        zrParamListFree(&list);
        EXPECT_EQ(list.head, nullptr);
    }
    EXPECT_NEAR(sum, zrArcLength(&track, track.paramStart, track.paramEnd), 0.01);
}

// A straight track (all control points on one line) is accepted at once: one sample, the
// start, and the chord as the length.
TEST_F(Arc, StraightIntervalAcceptedAtOnceWithItsChord) {
    static const float line[10][4] = {
        {0, 0, 0, 0}, {1, 2, 0.5f, 0}, {2, 4, 1, 0}, {3, 6, 1.5f, 0}, {4, 8, 2, 0},
        {5, 10, 2.5f, 0}, {6, 12, 3, 0}, {7, 14, 3.5f, 0}, {8, 16, 4, 0}, {9, 18, 4.5f, 0},
    };
    track.controlPoints = line;
    ParamList list = {4.0f, 7.0f, nullptr};
    const float length = zrSampleByLength(&track, &list, 4.0f, 7.0f);
    Vec3 a, b;
    zrTrackPosition(&track, 4.0f, &a);
    zrTrackPosition(&track, 7.0f, &b);
    EXPECT_EQ(length, distance(a, b));
    EXPECT_EQ(listValues(&list), std::vector<float>({4.0f}));
    zrParamListFree(&list);
}

// The defect must be strictly below the tolerance: a tolerance equal to the defect of the
// whole interval splits it, the next float up accepts it whole.
TEST_F(Arc, ToleranceComparisonIsStrict) {
    const float a = 3.0f, b = 4.0f, m = (a + b) * 0.5f;
    Vec3 pa, pb, pm;
    zrTrackPosition(&track, a, &pa);
    zrTrackPosition(&track, b, &pb);
    zrTrackPosition(&track, m, &pm);
    const float chord = distance(pa, pb);
    const float defect = fabsf(distance(pa, pm) + distance(pm, pb) - chord);
    ASSERT_GT(defect, 0.0f);

    track.lengthTolerance = nextafterf(defect, 1.0f);
    ParamList whole = {a, b, nullptr};
    EXPECT_EQ(zrSampleByLength(&track, &whole, a, b), chord);
    EXPECT_EQ(listValues(&whole), std::vector<float>({a}));
    zrParamListFree(&whole);

    track.lengthTolerance = defect;
    ParamList split = {a, b, nullptr};
    const float length = zrSampleByLength(&track, &split, a, b);
    const std::vector<float> values = listValues(&split);
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values[0], a);
    EXPECT_LT(values.back(), b);
    // The right half's first accepted interval starts at the midpoint.
    EXPECT_NE(std::find(values.begin(), values.end(), m), values.end());
    EXPECT_GT(length, chord);  // a sum of shorter chords along the bend
    zrParamListFree(&split);
}

TEST(ParamList, AppendLinksAtTheTailAndFreeEmptiesTheList) {
    ParamList list = {3.0f, 4.0f, nullptr};
    zrParamListAppend(&list, 3.0f);
    ASSERT_NE(list.head, nullptr);
    EXPECT_EQ(list.head->param, 3.0f);
    EXPECT_EQ(list.head->next, nullptr);
    ParamNode* first = list.head;
    zrParamListAppend(&list, 3.5f);
    EXPECT_EQ(list.head, first);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->param, 3.5f);
    EXPECT_EQ(first->next->next, nullptr);
    zrParamListAppend(&list, 4.0f);
    EXPECT_EQ(listValues(&list), std::vector<float>({3.0f, 3.5f, 4.0f}));
    EXPECT_EQ(list.start, 3.0f);
    EXPECT_EQ(list.end, 4.0f);
    zrParamListFree(&list);
    EXPECT_EQ(list.head, nullptr);
}

}  // namespace
