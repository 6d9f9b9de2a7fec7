#include "sim/SimMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The burner runs 45 s of every 2 minutes; the pump alarm comes for 20 s
// every 5 minutes.
constexpr double kBurnerCycleS = 120.0;
constexpr double kBurnerOnS = 45.0;
constexpr double kAlarmCycleS = 300.0;
constexpr double kAlarmOnS = 20.0;

// Noise of the readings derived from others (return temperature, T5).
constexpr double kDerivedNoise = 0.1;
// Part of the distance to the outdoor temperature that the return keeps.
constexpr double kReturnShare = 0.65;
// 4..20 mA over 0..10 bar.
constexpr double kMilliampPerBar = 1.6;

// Moves value towards target by what a first-order lag with time constant
// lagS does in dt seconds.
double Lag(double value, double target, double dt, double lagS)
{
    return value + (target - value) * (1.0 - std::exp(-dt / lagS));
}

// A start value that is no number would keep its lag at NaN for good.
double Finite(float value)
{
    return std::isfinite(value) ? double(value) : 0.0;
}

} // namespace

// Periods are minutes long and not multiples of each other, so that the two
// sines of one wave add up to their full height only now and then.
const TSimMotion::TWave TSimMotion::kWaves[wCount] = {
    // middle  amplitude period  amplitude2 period2 noise
    {-5.0, 6.0, 900.0, 2.0, 2700.0, 0.15},    // outdoor, °C
    {3.2, 1.0, 240.0, 0.5, 660.0, 0.05},      // pressure, bar
    {21.5, 1.2, 600.0, 0.5, 1500.0, 0.1},     // room, °C
    {40.0, 4.0, 420.0, 2.0, 1300.0, 0.2},     // hot water, °C
    {12.0, 4.0, 500.0, 1.0, 1100.0, 0.05},    // AI2
    {101.3, 0.4, 1800.0, 0.2, 3600.0, 0.02},  // barometer, kPa
    {0.0, 0.6, 300.0, 0.4, 700.0, 0.03},      // load on the controlled loop, × swing
};

TSimMotion::TSimMotion(const TSimMotionSetup &setup)
    : m_setup(setup),
      m_random(setup.seed),
      m_controlled(Finite(setup.controlledStart)),
      m_ao1(Finite(setup.ao1Start)),
      m_ao2(Finite(setup.ao2Start)),
      m_targets{m_controlled, m_ao1, m_ao2}
{
    if (!std::isfinite(m_setup.controlledSwing))
        m_setup.controlledSwing = 0.0f;
    for (auto &phases : m_phase) {
        phases[0] = kTwoPi * (Jitter() + 1.0) / 2.0;
        phases[1] = kTwoPi * (Jitter() + 1.0) / 2.0;
    }
    m_cyclePhase[0] = kBurnerCycleS * (Jitter() + 1.0) / 2.0;
    m_cyclePhase[1] = kAlarmCycleS * (Jitter() + 1.0) / 2.0;
    Advance(0.0, {});
}

double TSimMotion::Jitter()
{
    // The top 24 bits of the generator, so the result does not depend on how
    // a library's distributions are made.
    return double(m_random() >> 8) / double(1u << 23) - 1.0;
}

double TSimMotion::Wave(TWaveIndex index, double elapsed)
{
    const TWave &w = kWaves[index];
    return w.middle + w.amplitude * std::sin(kTwoPi * elapsed / w.periodS + m_phase[index][0]) +
           w.amplitude2 * std::sin(kTwoPi * elapsed / w.period2S + m_phase[index][1]) + w.noise * Jitter();
}

bool TSimMotion::InCycle(double elapsed, double periodS, double onS, double phaseS) const
{
    return std::fmod(elapsed + phaseS, periodS) < onS;
}

const TSimMotionValues &TSimMotion::Advance(double elapsed, const TSimMotionTargets &targets)
{
    if (!std::isfinite(elapsed))
        elapsed = m_last;
    const double dt = std::max(0.0, elapsed - m_last);
    m_last = std::max(m_last, elapsed);
    const double now = m_last;

    if (std::isfinite(targets.controlled)) {
        m_targets[0] = targets.controlled;
        m_targets[1] = targets.controlled;
    }
    if (std::isfinite(targets.ao2))
        m_targets[2] = targets.ao2;
    m_controlled = Lag(m_controlled, m_targets[0], dt, kControlledLagS);
    m_ao1 = Lag(m_ao1, m_targets[1], dt, kOutputLagS);
    m_ao2 = Lag(m_ao2, m_targets[2], dt, kOutputLagS);

    TSimMotionValues &v = m_values;
    v.outdoor = float(Wave(wOutdoor, now));
    v.pressure = float(Wave(wPressure, now));
    v.controlled = float(m_controlled + m_setup.controlledSwing * Wave(wLoad, now));
    v.returnTemp = float(v.outdoor + kReturnShare * (v.controlled - v.outdoor) + kDerivedNoise * Jitter());
    v.t[0] = float(Wave(wRoom, now));
    v.t[1] = v.returnTemp;
    v.t[2] = float(Wave(wHotWater, now));
    v.t[3] = float(v.outdoor - 0.4 + kDerivedNoise * Jitter());   // the sensor sits in the sun a little
    v.t[4] = float(v.controlled - 5.0 + kDerivedNoise * Jitter());
    v.ai1 = float(4.0 + kMilliampPerBar * v.pressure);
    v.ai2 = float(Wave(wAi2, now));
    v.ao1 = float(m_ao1);
    v.ao2 = float(m_ao2);
    v.barometer = float(Wave(wBarometer, now));
    v.burner = InCycle(now, kBurnerCycleS, kBurnerOnS, m_cyclePhase[0]);
    v.pumpAlarm = InCycle(now, kAlarmCycleS, kAlarmOnS, m_cyclePhase[1]);
    v.seconds = uint32_t(std::min(now, double(UINT32_MAX)));
    return v;
}

void TSimMotionRun::Start(const TSimMotionSetup &setup, int periodMs)
{
    m_motion.emplace(setup);
    m_periodMs = std::clamp(periodMs, 1, 60000);
    m_since = TClock::now();
    m_due = m_since;
}

int TSimMotionRun::Next(TClock::time_point now, std::optional<double> &dueElapsed)
{
    dueElapsed.reset();
    if (!m_motion)
        return -1;
    if (now >= m_due) {
        dueElapsed = std::chrono::duration<double>(now - m_since).count();
        m_due = now + std::chrono::milliseconds(m_periodMs);
    }
    return int(std::chrono::ceil<std::chrono::milliseconds>(m_due - now).count());
}
