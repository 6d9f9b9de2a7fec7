#include <gtest/gtest.h>

#include "shell/Settings.h"

// A program awaited with its output captured: what it wrote on both
// channels comes back, cut to 4096 bytes, with its exit code; a crash is
// never an exit code 0.

namespace {

TProcessOutcome RunScript(const QString &script)
{
    TProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), script};
    request.wait = true;
    request.captureOutput = true;
    return StartProcess(request);
}

TEST(ProcessCapture, OutputAndExitCode)
{
    const struct {
        const char *script;
        int exitCode;
        QByteArray output;
    } cases[] = {
        {"echo out; echo err >&2; exit 3", 3, "out\nerr\n"},
        {"exit 0", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        const TProcessOutcome out = RunScript(QString::fromLatin1(c.script));
        EXPECT_TRUE(out.started);
        EXPECT_EQ(out.exitCode, c.exitCode);
        EXPECT_EQ(out.output, c.output);
    }
    const TProcessOutcome crashed = RunScript(QStringLiteral("kill -SEGV $$"));
    EXPECT_TRUE(crashed.started);
    EXPECT_NE(crashed.exitCode, 0);
    const TProcessOutcome big = RunScript(QStringLiteral("printf '%10000s' '' | tr ' ' x"));
    EXPECT_EQ(big.output, QByteArray(4096, 'x'));
}

TEST(ProcessCapture, NothingCapturedWithoutTheRequest)
{
    TProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), QStringLiteral("echo out")};
    request.wait = true;
    EXPECT_TRUE(StartProcess(request).output.isEmpty());
}

} // namespace
