#include "actions.h"

#include <iterator>

namespace nav {

namespace {

struct Rule
{
    const char16_t *caption;
    Outcome outcome;
    const char16_t *page;
    Address address;
};

// Tested in this order; the first caption that matches decides.
constexpr Rule rules[] = {
    {u"2016报考指南", Outcome::ShowPage, u"报考指南.htm", Address::HomePage},
    {u"辅导课程和资料精选", Outcome::ShowPage, u"课程资料.htm", Address::HomePage},
    {u"在线咨询", Outcome::OpenAddress, nullptr, Address::Consultation},
    {u"联系我们", Outcome::ShowPage, u"联系我们.htm", Address::HomePage},
    {u"退出", Outcome::Close, nullptr, Address::HomePage},
};

} // namespace

Action decideTreeClick(const QString &caption)
{
    for (const Rule &rule : rules) {
        if (caption == QStringView(rule.caption)) {
            Action action;
            action.outcome = rule.outcome;
            if (rule.page)
                action.page = QString::fromUtf16(rule.page);
            action.address = rule.address;
            return action;
        }
    }
    return {};
}

} // namespace nav
