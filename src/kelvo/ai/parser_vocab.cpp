#include "kelvo/ai/parser_vocab.hpp"

#include <string_view>

namespace kelvo::ai {

namespace {

std::vector<LanguageCatalog> make_builtin_catalogs() {
  std::vector<LanguageCatalog> catalogs;
  catalogs.push_back(LanguageCatalog{
      .lang = "en",
      .income =
          {.strong =
               {
                   R"re(received?)re",
                   R"re(got\s+pa(?:id|yd|yed))re",
                   R"re(earned?)re",
                   R"re(scored)re",
                   R"re(raked\s+in)re",
                   R"re(pulled\s+(?:in|down))re",
                   R"re(pocketed)re",
                   R"re(cleared)re",
                   R"re(netted)re",
                   R"re(took\s+home)re",
                   R"re(banked)re",
                   R"re(made\s+bank)re",
                   R"re(made\s+a\s+killing)re",
                   R"re(windfall)re",
                   R"re(jackpot)re",
                   R"re(cashed\s+out)re",
                   R"re(cleaned\s+up)re",
                   R"re(tax\s+return)re",
                   R"re(tax\s+refund)re",
                   R"re(sold)re",
                   R"re(pagaron)re",
               },
           .weak =
               {
                   R"re(salary)re",
                   R"re(freelance)re",
                   R"re(bonus)re",
                   R"re(deposited)re",
                   R"re(deposit(?:ed)?)re",
                   R"re(interest\s+income)re",
                   R"re(benefits?)re",
                   R"re(bennefits)re",
                   R"re(added\s+(?:money|mony)\s+to\s+my)re",
                   R"re(fat\s+check)re",
                   R"re(nice\s+deposit)re",
                   R"re(scord)re",
                   R"re(scholarship\s+(?:came\s+in|payment))re",
                   R"re(insurance\s+payment)re",
                   R"re(insurence\s+payment)re",
                   R"re(rent\s+deposit)re",
                   R"re(wonn?)re",
                   R"re(transferd)re",
                   R"re(puld\s+(?:in|down))re",
                   R"re(pocketid)re",
                   R"re(netid)re",
                   R"re(bankt)re",
                   R"re(reciev(?:ed|e?d))re",
                   R"re(resivi)re",
                   R"re(depozit(?:ed)?)re",
                   R"re(ariv(?:ed)?)re",
                   R"re(bonus\s+(?:arrived|arived|deposit|depozit))re",
                   R"re(extra\s+bread)re",
                   R"re(chunk\s+of\s+change)re",
                   R"re(dough)re",
                   R"re(got\s+paid\s+\d+\s+by)re",
                   R"re(got\s+paid\s+for)re",
                   R"re(got\s+\d+\s+(?:(?:mexican|argentine|colombian)\s+)?(?:dollars?|euros?|pesos?)\s+from)re",
                   R"re(got\s+\d+\s+(?:(?:mexican|argentine|colombian)\s+)?(?:dollars?|euros?|pesos?)\s+(?:for|as))re",
                   R"re(got\s+a\s+(?:reimbursement|cash\s+gift))re",
                   R"re(transferred\s+\d+\s+(?:(?:mexican|argentine|colombian)\s+)?pesos?\s+to\s+my\s+(?:[a-z]+\s+){0,3}account)re",
                   R"re(transferred\s+\d+\s+to\s+my\s+(?:[a-z]+\s+){0,3}account)re",
                   R"re(transferred\s+\d+\s+to\s+my\s+(?:savings|venmo|investment))re",
                   R"re(loaded\s+up\s+my\s+venmo)re",
                   R"re(moved\s+\d+\s+to\s+my\s+investment\s+account)re",
                   R"re(dumped\s+\d+\s+into\s+my\s+(?:robinhood|investment)\s+account)re",
                   R"re(dumbed\s+\d+\s+into\s+my\s+(?:robinhood|investment)\s+account)re",
               }},
      .expense = {.strong =
                      {
                          R"re(spent)re",
                          R"re(paid)re",
                          R"re(pay)re",
                          R"re(payment)re",
                          R"re(bought)re",
                          R"re(withdrew)re",
                          R"re(expense)re",
                          R"re(cost)re",
                      },
                  .weak =
                      {
                          R"re(charged)re",
                          R"re(billed)re",
                          R"re(blew)re",
                          R"re(dropped)re",
                          R"re(shelled\s+out)re",
                          R"re(ripped\s+off)re",
                          R"re(burned)re",
                          R"re(coughed\s+up)re",
                          R"re(forked\s+out)re",
                          R"re(splurged)re",
                          R"re(wasted)re",
                          R"re(threw\s+away)re",
                          R"re(pissed\s+away)re",
                          R"re(sank)re",
                          R"re(sunk)re",
                          R"re(maxed\s+out)re",
                          R"re(maxed\s+my\s+card)re",
                          R"re(maxed)re",
                          R"re(cleaned\s+out)re",
                          R"re(transferred\s+from)re",
                          R"re(made\s+a\s+payment)re",
                          R"re(dumped\s+cash\s+into\s+the\s+slot\s+machine)re",
                          R"re(dumped\s+\d+\s+into\s+my\s+car)re",
                          R"re(pulled\s+\d+\s+from\s+the\s+atm)re",
                          R"re(filled\s+up)re",
                          R"re(gym\s+membership)re",
                          R"re(tuition\s+fee)re",
                          R"re(bus\s+fare)re",
                          R"re(purchased)re",
                          R"re(swiped)re",
                          R"re(tapped)re",
                          R"re(zelled)re",
                          R"re(venmoed)re",
                          R"re(cashapped)re",
                          R"re(hit\s+up\s+the\s+.*\s+atm)re",
                          R"re(dropt)re",
                          R"re(bleew)re",
                          R"re(dumbed)re",
                          R"re(maxt)re",
                          R"re(cleand)re",
                          R"re(spennt)re",
                          R"re(bot)re",
                          R"re(fild)re",
                          R"re(mainten(?:a|e)nce)re",
                          R"re(shooping)re",
                          R"re(burnd)re",
                          R"re(riped)re",
                          R"re(charched)re",
                          R"re(memberchip)re",
                          R"re(tution)re",
                          R"re(cost\s+mee)re",
                          R"re(sheld)re",
                          R"re(fair)re",
                          R"re(payd)re",
                          R"re(withdreww)re",
                          R"re(tapt)re",
                          R"re(venmod)re",
                          R"re(cashapt)re",
                          R"re(coffed\s+up)re",
                          R"re(forkd\s+out)re",
                          R"re(splurjd)re",
                          R"re(wastid)re",
                          R"re(pist\s+away)re",
                          R"re(puld\s+\d+\s+from\s+the\s+atm)re",
                      }},
  });
  catalogs.push_back(LanguageCatalog{
      .lang = "es",
      .income = {.strong =
                     {
                         R"re(recib[ií])re",
                         R"re(cobr[eé])re",
                         R"re(me\s+depositaron)re",
                         R"re(me\s+transfirieron)re",
                         R"re(ingres[oa])re",
                         R"re(lleg[oó])re",
                         R"re(vend[ií])re",
                         R"re(pagaron)re",
                     },
                 .weak =
                     {
                         R"re(salario)re",
                         R"re(sueldo)re",
                         R"re(ingres[oó])re",
                         R"re(ingresaron)re",
                         R"re(freelance)re",
                         R"re(gan(?:[aáeé]|ar))re",
                         R"re(game)re",
                         R"re(dep[oó]sito)re",
                         R"re(me\s+cay[oó])re",
                         R"re(cay[oó]\s+una)re",
                         R"re(me\s+lleg[oó])re",
                         R"re(lleg[oó]\s+la)re",
                         R"re(llegaron)re",
                         R"re(me\s+entr[oó])re",
                         R"re(entr[oó]\s+)re",
                         R"re(entraron)re",
                         R"re(me\s+hice\s+unos?)re",
                         R"re(sal[ií]?[oó]\s+un\s+(?:bisne|chivo))re",
                         R"re(sal[ií]?[oó]\s+una\s+lanita)re",
                         R"re(llego)re",
                         R"re(recupere)re",
                         R"re(meti\s+plata\s+a\s+la\s+cuenta)re",
                         R"re(mete\s+plata\s+a\s+la\s+cuenta)re",
                         R"re(carge)re",
                         R"re(reintegro)re",
                         R"re(met[ií]\s+\d+\s+al\s+cajero)re",
                         R"re(le\s+met[ií])re",
                         R"re(cargu[eé]\s+\d+\s+a\s+la\s+ual[aá])re",
                         R"re(transfer[ií]\s+\d+\s+.*a\s+mi\s+cuenta)re",
                     }},
      .expense = {.strong =
                      {
                          R"re(compr[ée])re",
                          R"re(gast[ée])re",
                          R"re(pagu[ée])re",
                          R"re(gaste)re",
                          R"re(pague)re",
                          R"re(gasto)re",
                          R"re(retir[eé])re",
                          R"re(saqu[eé])re",
                          R"re(debitaron)re",
                          R"re(cobraron)re",
                          R"re(me\s+sacaron)re",
                          R"re(me\s+cobraron)re",
                      },
                  .weak =
                      {
                          R"re(transfer[ií])re",
                          R"re(tir[eé])re",
                          R"re(quem[eé])re",
                          R"re(fund[ií])re",
                          R"re(patin[ée])re",
                          R"re(vol[ée])re",
                          R"re(sangraron)re",
                          R"re(chorearon)re",
                          R"re(esfumaron)re",
                          R"re(dej[ée])re",
                          R"re(clav[ée])re",
                          R"re(garche)re",
                          R"re(espiantaron)re",
                          R"re(afanaron)re",
                          R"re(sacaron)re",
                          R"re(me\s+saqu[eé])re",
                          R"re(garpe)re",
                          R"re(tranfer[ií])re",
                          R"re(abon[eé])re",
                          R"re(desembols[eé])re",
                          R"re(pagamos)re",
                          R"re(realic[eé]\s+(?:un\s+gasto|una\s+compra))re",
                          R"re(efectu[eé]\s+un\s+pago)re",
                          R"re(pagar)re",
                          R"re(me\s+sal[ií]?[oó]\s+un\s+gasto)re",
                          R"re(me\s+bajaron)re",
                          R"re(me\s+tumbaron)re",
                          R"re(se\s+me\s+fue)re",
                          R"re(se\s+me\s+fueron)re",
                          R"re(me\s+ensartaron\s+la\s+cuenta)re",
                          R"re(me\s+toc[oó]\s+soltar)re",
                          R"re(me\s+toc[oó]\s+pagar)re",
                          R"re(me\s+toc[oó]\s+sacar)re",
                          R"re(tuve\s+que\s+soltar)re",
                          R"re(me\s+baj[ée]\s+con)re",
                          R"re(aflojar)re",
                          R"re(desembolsar)re",
                          R"re(me\s+clavaron)re",
                          R"re(me\s+vaciaron\s+el\s+bolsillo)re",
                          R"re(me\s+arrancaron\s+la\s+cabeza)re",
                          R"re(sal[ií]?[oó]\s+caro)re",
                          R"re(com[íi])re",
                          R"re(cab[ií]o)re",
                          R"re(cabió)re",
                          R"re(colectibo)re",
                          R"re(expensas)re",
                          R"re(gazte)re",
                          R"re(page)re",
                          R"re(saake)re",
                          R"re(saquee)re",
                          R"re(sakee)re",
                          R"re(targeta)re",
                          R"re(farmasia)re",
                          R"re(enla)re",
                          R"re(aier)re",
                      }},
  });
  catalogs.push_back(LanguageCatalog{
      .lang = "pt",
      .income = {.strong =
                     {
                         R"re(recebi)re",
                         R"re(ganhei)re",
                         R"re(entrou)re",
                     },
                 .weak =
                     {
                         R"re(caiu\s+uma\s+grana)re",
                         R"re(entrou\s+uma\s+grana)re",
                     }},
      .expense = {.strong = {},
                  .weak =
                      {
                          R"re(gastei)re",
                          R"re(paguei)re",
                          R"re(comprei)re",
                          R"re(saiu\s+caro)re",
                          R"re(foi\s+uma\s+facada)re",
                          R"re(tive\s+que\s+desembolsar)re",
                      }},
  });
  return catalogs;
}

// Fragments in order, each text once.
std::vector<std::string> unique(std::vector<std::string> fragments) {
  std::vector<std::string> out;
  for (std::string& fragment : fragments) {
    bool seen = false;
    for (const std::string& kept : out)
      seen = seen || kept == fragment;
    if (!seen)
      out.push_back(std::move(fragment));
  }
  return out;
}

Regex union_of(const std::vector<std::string>& fragments) {
  if (fragments.empty())
    return Regex("(?!)");
  std::string pattern = R"(\b(?:)";
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    if (i > 0)
      pattern += '|';
    pattern += fragments[i];
  }
  pattern += R"()\b)";
  return Regex(pattern);
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

const std::vector<LanguageCatalog>& builtin_catalogs() {
  static const std::vector<LanguageCatalog> catalogs = make_builtin_catalogs();
  return catalogs;
}

VocabularyPatterns build_patterns(const std::vector<LanguageCatalog>& catalogs) {
  std::vector<std::string> income_strong;
  std::vector<std::string> income_weak;
  std::vector<std::string> expense_strong;
  std::vector<std::string> expense_weak;
  for (const LanguageCatalog& catalog : catalogs) {
    append(income_strong, catalog.income.strong);
    append(income_weak, catalog.income.weak);
    append(expense_strong, catalog.expense.strong);
    append(expense_weak, catalog.expense.weak);
  }
  income_strong = unique(std::move(income_strong));
  income_weak = unique(std::move(income_weak));
  expense_strong = unique(std::move(expense_strong));
  expense_weak = unique(std::move(expense_weak));

  std::vector<std::string> income_base = income_strong;
  append(income_base, income_weak);
  std::vector<std::string> expense_base = expense_strong;
  append(expense_base, expense_weak);
  return VocabularyPatterns{.income_strong = union_of(income_strong),
                            .income_base = union_of(income_base),
                            .expense_strong = union_of(expense_strong),
                            .expense_base = union_of(expense_base)};
}

LanguageRegistry::LanguageRegistry() : LanguageRegistry(builtin_catalogs()) {}

LanguageRegistry::LanguageRegistry(std::vector<LanguageCatalog> catalogs)
    : catalogs_(std::move(catalogs)),
      patterns_(std::make_shared<const VocabularyPatterns>(build_patterns(catalogs_))) {}

void LanguageRegistry::register_language(LanguageCatalog catalog) {
  const std::lock_guard lock(mutex_);
  std::vector<LanguageCatalog> next = catalogs_;
  bool replaced = false;
  for (LanguageCatalog& existing : next) {
    if (existing.lang == catalog.lang) {
      existing = catalog;
      replaced = true;
      break;
    }
  }
  if (!replaced)
    next.push_back(std::move(catalog));
  // Compiled before anything changes, so a bad fragment leaves the registry
  // as it was.
  auto patterns = std::make_shared<const VocabularyPatterns>(build_patterns(next));
  catalogs_ = std::move(next);
  patterns_ = std::move(patterns);
}

std::vector<std::string> LanguageRegistry::get_registered_languages() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> tags;
  for (const LanguageCatalog& catalog : catalogs_)
    tags.push_back(catalog.lang);
  return tags;
}

std::vector<LanguageCatalog> LanguageRegistry::catalogs() const {
  const std::lock_guard lock(mutex_);
  return catalogs_;
}

std::shared_ptr<const VocabularyPatterns> LanguageRegistry::patterns() const {
  const std::lock_guard lock(mutex_);
  return patterns_;
}

LanguageRegistry& language_registry() {
  static LanguageRegistry registry;
  return registry;
}

VocabularyPatterns build_patterns() {
  return build_patterns(language_registry().catalogs());
}

void register_language(LanguageCatalog catalog) {
  language_registry().register_language(std::move(catalog));
}

std::vector<std::string> get_registered_languages() {
  return language_registry().get_registered_languages();
}

}  // namespace kelvo::ai
