#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/core/number_format.hpp"
#include "kelvo/db/records/savings_goal.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/reports/records.hpp"

namespace kelvo::reports {

// One advisor message.
struct AdvisorMessage {
  std::string code;
  std::string level;
  std::string text;
  // Never dropped by the relevance threshold.
  bool always = false;
  // The percentage the threshold compares; nothing passes always.
  std::optional<double> pct;

  Json to_json() const;
};

// Collects messages in the order they are added.
class MessageBuilder {
 public:
  void add(std::string code, std::string level, std::string text, bool always = false,
           std::optional<double> pct = std::nullopt);
  std::vector<AdvisorMessage> build() const { return messages_; }

 private:
  std::vector<AdvisorMessage> messages_;
};

// Which rows an advisor sentence of `code` speaks of, for a month of
// several currencies:
// - `one_currency`: one goal, each amount in the goal's own currency; the
//   sentence holds whatever the rows' currencies.
// - `per_currency`: only the month's figures, its comparisons with earlier
//   months and its budget, which one currency's rows summed by category and
//   month give; the sentence is said once per currency.
// - `rows`: single rows (their dates, sizes, tags), the cards or the
//   savings set against goals, added whatever their currency; it cannot be
//   said per currency and is left out.
// - `book`: the month's figures set against every account's balance or
//   against a goal's amount, whatever their currencies; left out in a book
//   of several currencies even when the month holds one.
enum class AdvisorMessageScope { one_currency, per_currency, rows, book };
AdvisorMessageScope advisor_message_scope(std::string_view code);

// The rule-based advisor texts of one report month, filtered by the
// relevance threshold and sorted by level, then code.
class ReportMessageGenerator {
 public:
  struct Options {
    const MetricsResult* metrics = nullptr;
    const GoalAnalysisResult* goal_data = nullptr;
    // Newest created first.
    const std::vector<db::GoalRecord>* savings_goals = nullptr;
    int year = 0;
    int month = 0;
    double relevance_threshold = 0.1;
    std::string language = "en";
    // The separators of the sentences' figures; nothing writes them plain.
    std::optional<core::NumberFormatConfig> number_format{};
  };

  explicit ReportMessageGenerator(Options options);

  std::vector<AdvisorMessage> generate() const;

 private:
  std::string text(std::string_view es, std::string_view en, const i18n::Params& params) const;
  void income_vs_previous(MessageBuilder& b) const;
  void budget_messages(MessageBuilder& b) const;
  void net_messages(MessageBuilder& b) const;
  void debt_messages(MessageBuilder& b) const;
  void spending_pattern_messages(MessageBuilder& b) const;
  void burn_rate_message(MessageBuilder& b) const;
  void goal_messages(MessageBuilder& b) const;
  void kelvo_50_30_20_message(MessageBuilder& b) const;
  void freedom_margin_message(MessageBuilder& b) const;
  void ratios_messages(MessageBuilder& b) const;
  double monthly_savings_average() const;

  const MetricsResult& m_;
  const GoalAnalysisResult& goals_;
  const std::vector<db::GoalRecord>& raw_goals_;
  int year_;
  int month_;
  double threshold_;
  std::string language_;
  std::optional<core::NumberFormatConfig> number_format_;
};

}  // namespace kelvo::reports
