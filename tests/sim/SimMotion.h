#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <limits>
#include <random>

// Motion for the demo content of the simulated controllers: a small heating
// plant whose temperatures, pressure and inputs drift over minutes the way a
// boiler house's do, with a little measuring noise, a counter that counts,
// and outputs that follow their set points with a lag, so that a set point
// written from the program shows on the outputs within seconds.
//
// It has no clock and no thread: the caller says how much time has passed
// since time 0, so tests drive it step by step, and the seed makes the noise
// and the phases of the curves repeatable. Controllers with different seeds
// do not move in step.
//
// The curves are chosen so that the limits a user sets up alarms on are
// crossed now and then: the controlled temperature goes more than 5 degrees
// above its set point, the pressure above 4.5 bar, the outdoor temperature
// above freezing and well below it.

// What differs between the controllers the plant runs in.
struct TSimMotionSetup {
    uint32_t seed = 1;
    float controlledStart = 65.4f;   // the controlled temperature at time 0
    float controlledSwing = 6.0f;    // how far load changes push it off its set point
    float ao1Start = 55.0f;
    float ao2Start = 0.0f;
};

// The set points as the controller holds them at the moment. A value that is
// not finite (the controller has no such set point, or a client wrote bytes
// that are no number) leaves what it drives aiming where it aimed before.
struct TSimMotionTargets {
    float controlled = std::numeric_limits<float>::quiet_NaN();   // the controlled temperature and AO1
    float ao2 = std::numeric_limits<float>::quiet_NaN();
};

struct TSimMotionValues {
    float controlled = 0;   // held at its set point by a slow loop, pushed off it by the load
    float returnTemp = 0;   // what comes back after the heating took its share
    float outdoor = 0;
    float pressure = 0;     // bar
    // T1 room, T2 return, T3 hot water, T4 the outdoor sensor, T5 the
    // controlled temperature after the mixer.
    float t[5] = {};
    float ai1 = 0;          // mA of a 4..20 mA transmitter for 0..10 bar
    float ai2 = 0;
    float ao1 = 0;          // follows the controlled temperature's set point
    float ao2 = 0;
    float barometer = 0;    // kPa
    bool burner = false;    // on for part of every cycle
    bool pumpAlarm = false; // now and then, for a short while
    uint32_t seconds = 0;   // whole seconds since time 0
};

class TSimMotion {
public:
    // The first-order lags (seconds): the controlled temperature is slow,
    // the outputs quicker.
    static constexpr double kControlledLagS = 40.0;
    static constexpr double kOutputLagS = 15.0;

    explicit TSimMotion(const TSimMotionSetup &setup = {});

    // Moves the plant on to `elapsed` seconds after time 0. The lags advance
    // by the time since the last call; a time before it moves them not at all.
    const TSimMotionValues &Advance(double elapsed, const TSimMotionTargets &targets);
    const TSimMotionValues &Values() const { return m_values; }

private:
    // middle + amplitude × sin(2πt / period + phase) + a slower second sine,
    // so that the peaks of both meet only now and then, + noise of at most
    // ±noise.
    struct TWave {
        double middle;
        double amplitude;
        double periodS;
        double amplitude2;
        double period2S;
        double noise;
    };
    enum TWaveIndex { wOutdoor, wPressure, wRoom, wHotWater, wAi2, wBarometer, wLoad, wCount };
    static const TWave kWaves[wCount];

    double Wave(TWaveIndex index, double elapsed);
    double Jitter();   // uniform in [-1, 1]
    bool InCycle(double elapsed, double periodS, double onS, double phaseS) const;

    TSimMotionSetup m_setup;
    std::mt19937 m_random;
    double m_phase[wCount][2] = {};
    double m_cyclePhase[2] = {};
    double m_last = 0;
    double m_controlled = 0;   // the loop's part, without the load
    double m_ao1 = 0;
    double m_ao2 = 0;
    double m_targets[3] = {};   // controlled, AO1, AO2: the last finite ones
    TSimMotionValues m_values;
};

// The curves of one simulator and when it takes its next step: the first at
// once, then one per period. Both simulators' server threads keep one under
// their data lock.
class TSimMotionRun {
public:
    using TClock = std::chrono::steady_clock;

    void Start(const TSimMotionSetup &setup, int periodMs);
    void Stop() { m_motion.reset(); }
    bool Running() const { return m_motion.has_value(); }
    TSimMotion &Motion() { return *m_motion; }

    // Milliseconds to the next step, -1 while stopped. When a step is due at
    // now, dueElapsed gets the seconds since Start and the next step is
    // planned one period on.
    int Next(TClock::time_point now, std::optional<double> &dueElapsed);

private:
    std::optional<TSimMotion> m_motion;
    int m_periodMs = 250;
    TClock::time_point m_since;
    TClock::time_point m_due;
};
