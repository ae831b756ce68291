#include "MqttUrl.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase
{
    const char *text;
    bool ok;
    bool tls;
    const char *host;
    int port;
    const char *user;
};

class MqttUrlTest : public ::testing::TestWithParam<UrlCase>
{
};

TEST_P(MqttUrlTest, Parses)
{
    const UrlCase &c = GetParam();
    const MqttUrl::Parsed parsed = MqttUrl::parse(QString::fromUtf8(c.text));
    ASSERT_EQ(parsed.url.has_value(), c.ok) << c.text << ": " << parsed.error.toStdString();
    if (!c.ok) {
        EXPECT_FALSE(parsed.error.isEmpty());
        return;
    }
    EXPECT_EQ(parsed.url->tls, c.tls);
    EXPECT_EQ(parsed.url->host.toStdString(), c.host);
    EXPECT_EQ(parsed.url->port, c.port);
    EXPECT_EQ(parsed.url->user.toStdString(), c.user);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MqttUrlTest,
    ::testing::Values(UrlCase{"mqtt://broker", true, false, "broker", 1883, ""},
                      UrlCase{"mqtt://broker/", true, false, "broker", 1883, ""},
                      UrlCase{"mqtts://broker", true, true, "broker", 8883, ""},
                      UrlCase{"mqtt://ha@127.0.0.1:18830", true, false, "127.0.0.1", 18830, "ha"},
                      UrlCase{"mqtts://house@broker.lan:8884", true, true, "broker.lan", 8884, "house"},
                      UrlCase{"mqtt://[::1]:1884", true, false, "::1", 1884, ""},
                      // Bad input: each refused with a reason.
                      UrlCase{"", false, false, "", 0, ""}, UrlCase{"broker", false, false, "", 0, ""},
                      UrlCase{"http://broker", false, false, "", 0, ""},
                      UrlCase{"mqtt://", false, false, "", 0, ""},
                      UrlCase{"mqtt://user:secret@broker", false, false, "", 0, ""},
                      UrlCase{"mqtt://user:@broker", false, false, "", 0, ""},
                      UrlCase{"mqtt://broker:0", false, false, "", 0, ""},
                      UrlCase{"mqtt://broker:65536", false, false, "", 0, ""},
                      UrlCase{"mqtt://broker:port", false, false, "", 0, ""},
                      UrlCase{"mqtt://broker:", false, false, "", 0, ""},
                      UrlCase{"mqtt://broker/topic", false, false, "", 0, ""},
                      UrlCase{"mqtt://broker?x=1", false, false, "", 0, ""},
                      UrlCase{"mqtt://bro ker", false, false, "", 0, ""}));

TEST(MqttUrlPassword, RefusalNamesTheSafeWays)
{
    EXPECT_TRUE(
        MqttUrl::parse(QStringLiteral("mqtt://u:p@h")).error.contains(QLatin1String("password-file")));
}

} // namespace
