/*
 * Builds the form for one activity post and reads the platform's answer to it. activityForm
 * settles the star first and then the text, since both take from the same random source and a
 * seeded run depends on that order. refusalOf turns the reply into nothing on success or into a
 * bounded reason.
 */
#include "activity.h"

#include <array>
#include <string>
#include <vector>

#include "log.h"
#include "pacing.h"

namespace {

// Phrases for posts without the user's own text, one pool per activity type.
const std::array<std::vector<const char*>, 4> kPhrasePools = {{
    {"好", "good", "已学习", "1", "非常好", "讲的不错"},
    {"无", "没有", "Nothing", "没得", "2", "暂无"},
    {"无", "没有", "anything", "没得", "1", "0"},
    {"无", "没有", "no", "没得", "好", "1", "2"},
}};

}  // namespace

FormFields activityForm(const RunKey& course, const QString& cellId, int activityType,
                        const QString& content, RandomSource& random) {
    // Types other than 1 draw nothing here, so their phrase is the first value taken from random.
    const int star = activityType == 1 ? random.uniform(4, 5) : 0;
    std::string text = content.toStdString();
    // The range check guards the pool index: with a type outside 1 to 4, an empty text is sent
    // empty.
    if (text.empty() && activityType >= 1 && activityType <= 4) {
        const auto& pool = kPhrasePools[static_cast<size_t>(activityType - 1)];
        // Type 2, for example, uses pool index 1, whose six phrases give the bounds 0 and 5.
        text = pool[static_cast<size_t>(random.uniform(0, static_cast<int>(pool.size()) - 1))];
    }
    return {{"docJson", ""},
            {"star", std::to_string(star)},
            {"activityType", std::to_string(activityType)},
            {"content", text},
            {"courseOpenId", course.courseOpenId.toStdString()},
            {"openClassId", course.openClassId.toStdString()},
            {"cellId", cellId.toStdString()}};
}

std::optional<std::string> refusalOf(const Json& reply) {
    const auto code = reply.find("code");
    // Compared as a double, so 1 and 1.0 both pass; a missing code or the text "1" counts as a
    // refusal.
    if (code != reply.end() && code->is_number() && code->get<double>() == 1) return std::nullopt;
    const auto msg = reply.find("msg");
    // Outside text: bounded, as whatever the platform sends goes to the log,
    // the status line and the notice.
    if (msg != reply.end() && msg->is_string()) return boundedText(msg->get<std::string>());
    return readableHead(reply, kOutsideTextBytes);
}
