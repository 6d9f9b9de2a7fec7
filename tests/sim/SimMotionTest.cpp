// The demo plant's curves, driven step by step in simulated time: nothing here
// waits, so hours of plant time take a fraction of a second.

#include "sim/SimMotion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The supply set point and the pressure limit; the limit also serves as AO2's default target.
constexpr float kSupplySetPoint = 70.0f;
constexpr float kPressureMax = 4.5f;
// Half a second is exact in binary, so t built by repeated addition hits whole seconds exactly.
// The counter check and the t == 601.0 test rely on this.
constexpr double kStepS = 0.5;
constexpr double kHourS = 3600.0;

// Both targets are finite, so each Advance call resets the aims of all three lags.
TSimMotionTargets Targets(float controlled, float ao2 = kPressureMax)
{
    TSimMotionTargets t;
    t.controlled = controlled;
    t.ao2 = ao2;
    return t;
}

// Runs the plant from `from` to `to` seconds with fixed targets, calling
// look for every step's values.
void Drive(TSimMotion &motion, double from, double to, const TSimMotionTargets &targets,
         const std::function<void(double, const TSimMotionValues &)> &look = {})
{
    // Both ends are included, so 0 to 3600 s is 7201 steps.
    for (double t = from; t <= to; t += kStepS) {
        const TSimMotionValues &v = motion.Advance(t, targets);
        if (look)
            look(t, v);
    }
}

// The range starts inverted, so the first Add sets both ends.
struct TRange {
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    void Add(double x)
    {
        low = std::min(low, x);
        high = std::max(high, x);
    }
};

struct TChannel {
    const char *name;
    std::function<double(const TSimMotionValues &)> value;
    double low, high;   // what a plausible plant stays inside
    double minSpan;     // how far it must move in a few hours
};

const std::vector<TChannel> &Channels()
{
    // Static, so the channels are built once and indexed in step with the ranges vector.
    static const std::vector<TChannel> channels = {
        {"controlled (supply)", [](const auto &v) { return v.controlled; }, 58.0, 77.0, 8.0},
        {"return", [](const auto &v) { return v.returnTemp; }, 30.0, 55.0, 6.0},
        {"outdoor", [](const auto &v) { return v.outdoor; }, -15.0, 5.0, 10.0},
        {"pressure, bar", [](const auto &v) { return v.pressure; }, 1.5, 5.0, 2.0},
        {"T1 room", [](const auto &v) { return v.t[0]; }, 19.0, 24.0, 2.0},
        {"T2 return", [](const auto &v) { return v.t[1]; }, 30.0, 55.0, 6.0},
        {"T3 hot water", [](const auto &v) { return v.t[2]; }, 33.0, 47.0, 6.0},
        {"T4 outdoor sensor", [](const auto &v) { return v.t[3]; }, -15.5, 5.0, 10.0},
        {"T5 after the mixer", [](const auto &v) { return v.t[4]; }, 52.0, 72.0, 8.0},
        {"AI1, mA of 4..20", [](const auto &v) { return v.ai1; }, 4.0, 20.0, 3.0},
        {"AI2", [](const auto &v) { return v.ai2; }, 6.0, 18.0, 6.0},
        {"barometer, kPa", [](const auto &v) { return v.barometer; }, 100.0, 103.0, 0.5},
    };
    return channels;
}

TEST(SimMotion, CurvesStayPlausibleAndMove)
{
    // Each seed runs 4 h, which is 28801 steps, so the bounds and spans are checked under
    // different phases and noise.
    for (const uint32_t seed : {1u, 2u, 77u}) {
        TSimMotionSetup setup;
        setup.seed = seed;
        TSimMotion motion(setup);
        std::vector<TRange> ranges(Channels().size());
        Drive(motion, 0.0, 4 * kHourS, Targets(kSupplySetPoint), [&](double, const TSimMotionValues &v) {
            for (size_t i = 0; i < ranges.size(); ++i)
                ranges[i].Add(Channels()[i].value(v));
        });
        for (size_t i = 0; i < ranges.size(); ++i) {
            const TChannel &c = Channels()[i];
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            EXPECT_GE(ranges[i].low, c.low);
            EXPECT_LE(ranges[i].high, c.high);
            EXPECT_GE(ranges[i].high - ranges[i].low, c.minSpan) << "it should visibly move";
        }
    }
}

// The point of the motion: alarms set up on the demo fire now and then,
// within an hour of watching, whatever the seed.
TEST(SimMotion, TypicalAlarmLimitsAreCrossedWithinAnHour)
{
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 77u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TSimMotionSetup setup;
        setup.seed = seed;
        // Starting at the set point keeps the slow lag out of the picture, so any crossing comes
        // from the load swing alone.
        setup.controlledStart = kSupplySetPoint;
        TSimMotion motion(setup);
        bool overheat = false, underheat = false, highPressure = false, lowPressure = false;
        bool thaw = false, frost = false;
        int burnerChanges = 0, alarmChanges = 0;
        // These come from the constructor's Advance(0), so the first step at t = 0 counts no
        // change.
        bool burner = motion.Values().burner, alarm = motion.Values().pumpAlarm;
        Drive(motion, 0.0, kHourS, Targets(kSupplySetPoint), [&](double, const TSimMotionValues &v) {
            overheat |= v.controlled > kSupplySetPoint + 5.0f;
            underheat |= v.controlled < kSupplySetPoint - 5.0f;
            highPressure |= v.pressure > kPressureMax;
            lowPressure |= v.pressure < 2.0f;
            thaw |= v.outdoor > 0.0f;
            frost |= v.outdoor < -10.0f;
            burnerChanges += v.burner != burner;
            alarmChanges += v.pumpAlarm != alarm;
            burner = v.burner;
            alarm = v.pumpAlarm;
        });
        EXPECT_TRUE(overheat) << "supply more than 5 degrees above its set point";
        EXPECT_TRUE(underheat) << "supply more than 5 degrees below its set point";
        EXPECT_TRUE(highPressure) << "pressure above the demo's 'Давление max'";
        EXPECT_TRUE(lowPressure);
        EXPECT_TRUE(thaw) << "outdoor above freezing";
        EXPECT_TRUE(frost);
        // 30 burner cycles and 12 alarm cycles in an hour: two changes each,
        // none of them flickering.
        EXPECT_GE(burnerChanges, 58);
        EXPECT_LE(burnerChanges, 61);
        EXPECT_GE(alarmChanges, 22);
        EXPECT_LE(alarmChanges, 25);
    }
}

TEST(SimMotion, CounterCountsWholeSecondsAndTimeNeverRunsBack)
{
    TSimMotion motion;
    EXPECT_EQ(motion.Values().seconds, 0u);
    uint32_t last = 0;
    Drive(motion, 0.0, 120.0, Targets(kSupplySetPoint), [&](double t, const TSimMotionValues &v) {
        // seconds is the elapsed time cut to a whole number.
        EXPECT_EQ(v.seconds, uint32_t(std::floor(t))) << "at " << t;
        EXPECT_GE(v.seconds, last);
        last = v.seconds;
    });
    // Drive includes its end, so the last step is exactly 120.
    EXPECT_EQ(last, 120u);

    // An earlier time (a clock set back) moves neither the counter nor the lags.
    const float ao1 = motion.Values().ao1;
    // Advance clamps dt to 0 and keeps the last time, so asking for 30 s after 120 s moves
    // nothing. The lag factor 1 - exp(0) is exactly 0, which is why ao1 can be compared exactly
    // even though the new target is taken.
    const TSimMotionValues &back = motion.Advance(30.0, Targets(90.0f));
    EXPECT_EQ(back.seconds, 120u);
    EXPECT_EQ(back.ao1, ao1);
    // A time that is no number is treated as the last time.
    EXPECT_EQ(motion.Advance(std::nan(""), Targets(90.0f)).seconds, 120u);
    EXPECT_EQ(motion.Advance(7200.25, Targets(90.0f)).seconds, 7200u);
}

TEST(SimMotion, OutputsFollowANewSetPointWithALag)
{
    TSimMotion motion;
    // 600 s is 40 output time constants, so ao1 has gone from its 55 start to 70 and ao2 from 0 to
    // 4.5.
    Drive(motion, 0.0, 600.0, Targets(kSupplySetPoint, kPressureMax));
    EXPECT_NEAR(motion.Values().ao1, kSupplySetPoint, 0.01) << "settled on the first set point";
    EXPECT_NEAR(motion.Values().ao2, kPressureMax, 0.01);

    // A user writes new set points at t = 600 s.
    const float newSupply = 90.0f, newAo2 = 1.0f;
    double ao1Distance = std::fabs(motion.Values().ao1 - newSupply);
    double ao2Distance = std::fabs(motion.Values().ao2 - newAo2);
    // This is about 20, the gap from 70 to 90 when the new set points arrive.
    const double oneSecond = ao1Distance;
    // Steps run from 600.5 to 800 s. That is five time constants of the controlled temperature and
    // more than thirteen of the outputs.
    Drive(motion, 600.0 + kStepS, 600.0 + 5 * TSimMotion::kControlledLagS, Targets(newSupply, newAo2),
        [&](double t, const TSimMotionValues &v) {
            const double d1 = std::fabs(v.ao1 - newSupply), d2 = std::fabs(v.ao2 - newAo2);
            // The outputs carry no noise: every step brings them closer, as
            // far as a float can tell once they are nearly there.
            EXPECT_LE(d1, ao1Distance) << "at " << t;
            EXPECT_LE(d2, ao2Distance) << "at " << t;
            // Strict progress is demanded only for the first 45 s, three output lags; after that a
            // step may vanish in float rounding.
            if (t <= 600.0 + 3 * TSimMotion::kOutputLagS) {
                EXPECT_LT(d1, ao1Distance) << "at " << t;
                EXPECT_LT(d2, ao2Distance) << "at " << t;
            }
            ao1Distance = d1;
            ao2Distance = d2;
            // After two half-second steps ao1 has moved 20 × (1 - exp(-1/15)) ≈ 1.3, well under a
            // tenth of the gap.
            if (t == 601.0) {
                EXPECT_LT(oneSecond - d1, 0.1 * oneSecond) << "a lag, not a jump";
            }
        });
    // 20 × exp(-200/15) is far below 1% of ao1's gap, and the same holds for ao2's 3.5.
    EXPECT_LT(ao1Distance, 0.01 * 20.0) << "five time constants later it is there";
    EXPECT_LT(ao2Distance, 0.01 * 3.5);

    // The controlled temperature follows more slowly and keeps its load
    // swing around the new set point.
    TRange settled;
    // At t = 800 the controlled lag has 20 × exp(-5) ≈ 0.13 left, and the load adds at most 6 ×
    // (0.6 + 0.4 + 0.03) ≈ 6.2. The value therefore stays within 6.5 of 90.
    Drive(motion, 800.0, 800.0 + kHourS, Targets(newSupply, newAo2),
        [&](double, const TSimMotionValues &v) { settled.Add(v.controlled); });
    EXPECT_GE(settled.low, newSupply - 6.5);
    EXPECT_LE(settled.high, newSupply + 6.5);
    EXPECT_GT(settled.high - settled.low, 6.0);
}

TEST(SimMotion, SetPointsThatAreNoNumberKeepTheLastAim)
{
    TSimMotionSetup setup;
    // The constructor turns a start value that is no number or infinite into 0, which also becomes
    // the first aim.
    setup.controlledStart = std::numeric_limits<float>::quiet_NaN();   // bytes that are no number
    setup.ao1Start = std::numeric_limits<float>::infinity();
    TSimMotion motion(setup);
    EXPECT_TRUE(std::isfinite(motion.Values().controlled));
    EXPECT_TRUE(std::isfinite(motion.Values().ao1));

    // These are the last finite targets, 50 and 2.
    motion.Advance(1.0, Targets(50.0f, 2.0f));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN, both infinities and the default targets (NaN for both) each run for 200 s, and none of
    // them may move an aim.
    const TSimMotionTargets garbage[] = {Targets(nan, nan), Targets(inf, -inf), TSimMotionTargets{}};
    double t = 1.0;
    for (const TSimMotionTargets &g : garbage) {
        for (int i = 0; i < 200; ++i)
            motion.Advance(t += 1.0, g);
        EXPECT_TRUE(std::isfinite(motion.Values().controlled));
        EXPECT_TRUE(std::isfinite(motion.Values().ao1));
        EXPECT_TRUE(std::isfinite(motion.Values().ao2));
    }
    // After 600 s at a 15 s lag, ao1 has covered all but a negligible part of the way from 0.
    EXPECT_NEAR(motion.Values().ao1, 50.0, 0.01) << "still aiming at the last set point that was a number";
    EXPECT_NEAR(motion.Values().ao2, 2.0, 0.01);
}

TEST(SimMotion, TheSeedMakesCurvesRepeatableAndControllersDiffer)
{
    const auto trace = [](uint32_t seed) {
        TSimMotionSetup setup;
        setup.seed = seed;
        TSimMotion motion(setup);
        std::vector<float> values;
        Drive(motion, 0.0, 60.0, Targets(kSupplySetPoint), [&](double, const TSimMotionValues &v) {
            values.push_back(v.controlled);
            values.push_back(v.pressure);
            values.push_back(v.t[0]);
        });
        return values;
    };
    // The check uses exact float equality, so the same seed must give bit-identical curves.
    EXPECT_EQ(trace(5), trace(5));
    // Different seeds give different phases and noise, so the traces must not match.
    EXPECT_NE(trace(5), trace(6));
}

} // namespace
