/*
 * Holds the word fragments of the built-in languages and compiles them, list by list, into the
 * regular expressions that the parser matches sentences with. Catalogs flow from
 * make_builtin_catalogs through builtin_catalogs into the one LanguageRegistry, whose constructor
 * calls build_patterns to join the fragments of all languages into shared unions. Readers take the
 * compiled set from the registry as a shared, constant snapshot. Registering a language compiles a
 * whole new set and then swaps it in, with a mutex guarding the catalogs and the patterns so that
 * the two stay in step.
 */
#include "kelvo/ai/parser_vocab.hpp"

#include <string_view>

namespace kelvo::ai {

namespace {

// Builds the catalogs afresh on each call; builtin_catalogs keeps one result for the process. A
// fragment is regular expression source without word boundaries of its own, because union_of and
// union_source put them around the whole group. So the fragment pay doesn't match inside
// "payment", which has an entry for itself. Groups inside a fragment are written (?:...), since a
// capturing group would become part of the union and shift the group numbers of the fragments
// after it.
std::vector<LanguageCatalog> make_builtin_catalogs() {
  // The order of the catalogs is the order in which their fragments enter each union: English,
  // Spanish, Portuguese. It also decides which copy of a repeated fragment stays, since unique
  // keeps the first one.
  std::vector<LanguageCatalog> catalogs;
  // Misspellings are entries of their own, as bleew beside blew, because a fragment covers just
  // what it spells. Several fragments use lookarounds to turn down a reading: could(?!\s+you\b)
  // takes "could buy" as a wish but not "could you show", and the long charged fragment takes
  // "charged anna 20" but not "charged my card 20". The lists counts, share_fractions, tens and
  // teens are read by place, so their order carries the value: the fifth entry of counts has to be
  // the word for 5.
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
                   R"re(got\s+(?:reimbursed|refunded))re",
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
                   R"re(got\s+\d+(?:[.,]\d+)?\s+from)re",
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

      .sentence =
          {
              .reminder = {R"re(remind\s+me)re", R"re(reminder)re",
                           R"re(don['’]?t\s+(?:let\s+me\s+)?forget)re"},
              .wish = {R"re(i\s+want\s+to)re", R"re(i\s+wanna)re", R"re(i\s+wish)re",
                       R"re(i['’]d\s+(?:like|love)\s+to)re", R"re(would\s+(?:like|love)\s+to)re",
                       R"re(could(?!\s+you\b)(?!n))re", R"re(hope\s+to)re"},
              // The short forms need their apostrophe: "ill" and "well" are
              // words of their own.
              .plan = {R"re(i\s+will)re", R"re(we\s+will)re", R"re(i['’]ll)re", R"re(we['’]ll)re",
                       R"re((?:i\s+am|i['’]?m|we\s+are|we['’]re)\s+going\s+to)re", R"re(gonna)re",
                       R"re((?:have|has|need|needs)\s+to)re", R"re(must)re", R"re(should)re",
                       R"re(plan(?:ning)?\s+to)re", R"re(about\s+to)re"},
              .negation =
                  {R"re(didn['’]?t)re", R"re(did\s+not)re", R"re(never)re", R"re(haven['’]?t)re",
                   R"re(hasn['’]?t)re", R"re(wasn['’]?t)re", R"re(weren['’]?t)re",
                   R"re(no\s+longer)re", R"re((?:don['’]?t|do\s+not)\s+(?:buy|pay|spend|get))re",
                   R"re(not\s+(?:buy|pay|spend|charged|paid|bought|spent|buying|paying|spending|ordering|booking))re",
                   R"re(called\s+off)re",
                   R"re((?:almost|nearly)\s+(?:bought|spent|paid|got|[a-z]+ed))re",
                   R"re(cancel(?:l)?ed\s+(?:the|my|our|an?)\s)re"},
              .question = {R"re(how\s+(?:much|many|am\s+i|are\s+we|is\s+my|did))re",
                           R"re(what(?:['’]s)?)re", R"re(which)re", R"re(when)re", R"re(where)re",
                           R"re(did\s+(?:i|we))re", R"re(do\s+(?:i|we))re",
                           R"re(have\s+(?:i|we))re", R"re(am\s+i)re", R"re(is\s+there)re",
                           R"re(was\s+there)re", R"re(can\s+you\s+(?:tell|show))re"},
              .command = {R"re(show)re", R"re(list)re", R"re(give\s+me)re", R"re(tell\s+me)re",
                          R"re(display)re", R"re(delete)re", R"re(remove)re", R"re(undo)re",
                          R"re(erase)re", R"re(open)re", R"re(export)re", R"re(print)re",
                          R"re(send\s+me)re", R"re(let\s+me\s+see)re", R"re(pull\s+up)re",
                          R"re(summari[sz]e)re", R"re(break\s+down)re", R"re(compare)re"},
              .question_topic = {R"re(spen(?:[dt]|ding))re", R"re(earn(?:ed)?)re",
                                 R"re(make|made)re", R"re(paid|pay)re", R"re(expenses?)re",
                                 R"re(income)re", R"re(balance)re", R"re(money)re", R"re(cost)re",
                                 R"re(bills?)re", R"re(savings)re", R"re(get\s+paid)re"},
              .hypothetical = {R"re(if\s+(?:i|we|it|that|they|he|she))re", R"re(what\s+if)re",
                               R"re(suppos(?:e|ing))re", R"re(imagine)re", R"re(in\s+case)re",
                               R"re(hypothetically)re", R"re(let['’]?s\s+say)re",
                               R"re(would\s+(?:cost|be|it|i|that|you|we))re", R"re(would\s+have)re",
                               R"re(might\s+(?:cost|be))re"},
              .conversion = {R"re(convert(?:ed|ing)?)re", R"re(conversion)re",
                             R"re(exchange\s+rate)re",
                             R"re(how\s+much\s+(?:is|are)\s+.{0,30}\s+in)re",
                             R"re(in\s+(?:euros|dollars|pesos|pounds|yen)\s+(?:is|are))re",
                             R"re(worth\s+in)re"},
              .approximate = {R"re(around)re",
                              R"re(about)re",
                              R"re(roughly)re",
                              R"re(approx(?:imately)?)re",
                              R"re(circa)re",
                              R"re(or\s+so)re",
                              R"re(give\s+or\s+take)re",
                              R"re(more\s+or\s+less)re",
                              R"re(something\s+like)re",
                              R"re(like)re",
                              R"re(nearly)re",
                              R"re(almost)re",
                              R"re(close\s+to)re",
                              R"re(some)re",
                              R"re(maybe)re",
                              R"re(probably)re",
                              R"re(i\s+think)re",
                              R"re(ballpark)re",
                              R"re(odd)re",
                              R"re(ish)re",
                              R"re(or\s+something)re"},
              .each = {R"re(each)re", R"re(apiece)re", R"re(a\s+piece)re",
                       R"re(per\s+(?:person|head|ticket|item|unit|piece|one|night|kilo|kg))re",
                       R"re(a\s+head)re", R"re(a\s+pop)re", R"re(a\s+night)re"},
              .part = {R"re(tips?)re", R"re(tipped)re", R"re(gratuity)re",
                       R"re(for\s+the\s+(?:driver|waiter|waitress|delivery|guy|courier))re",
                       R"re(plus)re", R"re(on\s+top)re", R"re(extra)re", R"re(service\s+charge)re",
                       R"re(down\s+payment)re", R"re(of\s+which)re", R"re(part\s+of)re",
                       R"re(half)re", R"re(deposit)re"},
              .counts = {R"re(one)re", R"re(two)re", R"re(three)re", R"re(four)re", R"re(five)re",
                         R"re(six)re", R"re(seven)re", R"re(eight)re", R"re(nine)re", R"re(ten)re",
                         R"re(eleven)re", R"re(twelve)re"},
              .share =
                  {R"re((?:my|mine)\s+(?:own\s+)?(?:part|share|portion|half|third|quarter|cut|bit))re",
                   R"re(paid\s+mine)re", R"re(put\s+in\s+mine)re",
                   R"re((?:paid|pay|covered)\s+(?:a\s+)?(?:half|third|quarter))re",
                   R"re((?:went|go|goes|going|split\s+it)\s+halves)re", R"re(half\s+and\s+half)re"},
              .share_fractions = {R"re(half|halves)re", R"re(third)re", R"re(quarter)re"},
              .split_between = {R"re(between\s+(?:the\s+|us\s+)?#)re",
                                R"re(among\s+(?:the\s+)?#)re", R"re(#\s+ways)re",
                                R"re((?:the|all)\s+#\s+of\s+us)re", R"re(we\s+were\s+#)re",
                                R"re(there\s+were\s+#\s+of\s+us)re"},
              .split_with_others =
                  {R"re(with\s+(?:my\s+|the\s+)?#\s+(?:\w+\s+)?(?:friends|others|people|colleagues|coworkers|co-workers|roommates|flatmates|mates|buddies|pals|guys|cousins|brothers|sisters|siblings|neighbou?rs))re"},
              .share_each = {R"re(we\s+each\s+(?:paid|put\s+in|chipped\s+in))re",
                             R"re(each\s+of\s+us\s+(?:paid|put\s+in|chipped\s+in))re",
                             R"re(came\s+to\s+[$€£]?\d[\d.,]*\s+(?:each|a\s+head|per\s+person))re"},
              .paid_me_marked =
                  {R"re((?:paid|payed|sent|gave|transferred|wired|venmoed|zelled|refunded|reimbursed|returned|owed)\s+(?:me|us))re",
                   R"re(charged\s+(?!(?:it|me|us|to|on)\b)(?!(?:(?:my|the)\s+)?(?:card|credit|visa|mastercard|amex|debit)\b)(?:(?:my|the|a|an|his|her|our|their)\s+)?(?!(?:my|the|a|an|his|her|our|their)\s)[a-z]+\s+(?=[$€£]?\d))re",
                   R"re((?<!\bi\s)refund(?:ed)?)re", R"re(reimbursement)re"},
              .others_paid_marked = {R"re(paid|payed|settled|covered|transferred|sent|wired)re"},
              .the_persons =
                  {R"re(me)re", R"re(us)re", R"re(my)re", R"re(our)re", R"re(back)re",
                   R"re((?:his|her|their)\s+(?:share|part|half|rent|bit))re",
                   R"re((?:the|an?)\s+(?:invoice|claim|refund|settlement|commission|fee|bill\s+i\s+sent))re"},
              .first_person = {R"re(i)re",         R"re(we)re",    R"re(i['’]?ve)re",
                               R"re(we['’]?ve)re", R"re(just)re",  R"re(finally)re",
                               R"re(already)re",   R"re(also)re",  R"re(then)re",
                               R"re(and)re",       R"re(so)re",    R"re(today)re",
                               R"re(yesterday)re", R"re(ok)re",    R"re(okay)re",
                               R"re(actually)re",  R"re(still)re", R"re(once)re",
                               R"re(lastly)re",    R"re(night)re", R"re(morning)re",
                               R"re(week)re",      R"re(month)re", R"re(had)re"},
              .others_spent_marked =
                  {R"re((?:^|[,;.]\s*|\b(?:and|but)\s+)(?:(?:my|our|his|her|their|the)\s+[a-z'’-]+(?:\s+[a-z'’-]+)?|he|she|they)\s+(?:just\s+|also\s+)?(?:spent|bought|blew|splurged|purchased|ordered|paid\s+for))re",
                   R"re((?:was|were)\s+on\s+(?:my|our|his|her|their|the)\s+(?!(?:card|credit|visa|mastercard|amex|debit|account|bank|checking|savings)\b)[a-z'’-]+)re",
                   R"re(cost\s+(?:him|her|them|(?:my|our|his|her|their|the)\s+[a-z'’-]+))re",
                   R"re(treated\s+(?:me|us)\s+to)re"},
              .others_paid_amount_marked =
                  {R"re((?:^|[,;.]\s*|\b(?:and|but)\s+)(?:(?:my|our|his|her|their|the)\s+[a-z'’-]+(?:\s+[a-z'’-]+)?|he|she|they)\s+pa(?:id|yed)\s+[$€£]?\d[\d.,]*\s+for)re"},
              .taken_marked =
                  {R"re((?:took|stole|grabbed|nicked|pinched)\s+(?:[\w.,$€£]+\s+){1,4}?(?:out\s+of|from)\s+(?:my|our))re"},
              .wallet = {R"re(wallet)re", R"re(purse)re"},
              .into_the_persons =
                  {R"re((?:into|to|in)\s+(?:my|our)\s+(?:\w+\s+)?(?:account|bank|checking|savings))re",
                   R"re(into\s+(?:my|our))re"},
              .paid_out = {R"re(interest)re", R"re(cash\s*back)re", R"re(dividends?)re",
                           R"re(rewards?)re", R"re(rebate)re", R"re(refund)re"},
              .card = {R"re(card)re", R"re(credit\s+card)re", R"re(visa)re", R"re(mastercard)re",
                       R"re(master\s+card)re", R"re(amex)re", R"re(american\s+express)re"},
              .card_use =
                  {R"re((?:with|using|used|on|by|from)\b.{0,30}\b(?:card|credit\s+card|visa|mastercard|amex|american\s+express))re",
                   R"re(swiped)re", R"re(tapped)re", R"re(charged\s+(?:it\s+|\d[\d.,]*\s+)?to)re"},
              .card_pay =
                  {R"re(pay(?:ed)?\s+(?:the|my)\s+card)re",
                   R"re(payment\s+(?:to|for)\s+(?:my\s+)?card)re", R"re(transfer(?:red)?)re",
                   R"re(pa(?:y|yed|id)\s+(?:off\s+)?(?:(?:the|my)\s+)?(?:card|credit\s+card|visa|mastercard|amex|american\s+express))re",
                   R"re((?:card|visa|mastercard|amex|american\s+express|credit\s+card)\s+(?:payment|bill))re",
                   R"re((?:to|towards?)(?:\s+(?:my|the))?\s+(?:card|credit\s+card|visa|mastercard|amex|american\s+express))re"},
              .card_settle = {R"re(cleared)re", R"re(settled)re",
                              R"re(paid\s+(?:off|down|in\s+full))re", R"re(zeroed(?:\s+out)?)re",
                              R"re(wiped\s+out)re", R"re(took\s+care\s+of)re", R"re(statement)re",
                              R"re((?:the|my)\s+(?:card\s+)?balance)re"},
              .card_charge =
                  {R"re((?:put|charged|stuck)\b.{0,40}?\b(?:on|to)\s+(?:(?:my|the|our)\s+)?(?:card|credit\s+card|visa|mastercard|amex|american\s+express))re"},
              .debit_card = {R"re(debit\s+card)re", R"re(debit)re"},
              .gift_card = {R"re(gift\s*cards?)re", R"re(gift\s+vouchers?)re"},
              .cash_machine = {R"re(atm)re", R"re(cash\s*machine)re", R"re(cash\s*point)re"},
              .cash_counter = {R"re(branch)re", R"re(counter)re",
                               R"re(teller)re", R"re(at\s+the\s+bank)re", R"re(bank\s+desk)re",
                               R"re(front\s+desk)re"},
              .cash = {R"re(cash)re"},
              .cash_in_out = {R"re(deposit(?:ed|ing)?)re", R"re(withdr[eo]w)re", R"re(withdrawn)re",
                              R"re(withdraw(?:al|ing)?)re",
                              R"re((?:took|take|taken|pulled|got)\s+out)re",
                              R"re(put\s+(?:\d+\s+)?in)re", R"re(paid\s+in\s+\d+)re",
                              R"re(banked)re",
                              R"re(into\s+(?:the\s+|my\s+)?(?:bank|account|checking))re"},
              .cash_got =
                  {R"re((?:get|got|getting|take|took|draw|drew|pull(?:ed)?)\s+(?:\S+\s+){0,3}?cash)re"},
              .cash_advance = {R"re(cash\s+advance)re"},
              .card_refund = {R"re((?<!cash\s)back\s+(?:on|to|onto|in|into)\b)re",
                              R"re(money\s+back)re", R"re(refund(?:ed)?)re", R"re(credited)re",
                              R"re(reimbursed)re", R"re(chargeback)re"},
              .own_payment =
                  {R"re(paid\s+back)re", R"re(pay\s+back)re",
                   R"re(^\W*(?:i\s+|we\s+)?(?:just\s+)?(?:paid|pay|payed|sent|transferred|moved)\b)re"},
              .own_move = {R"re(transfer|transferred|moved?|xfer(?:red)?)re"},
              .toward = {R"re(to|into)re"},
              .shop = {R"re(drug\s*store)re",
                       R"re(pharmacy)re",
                       R"re(chemist(?:'s)?)re",
                       R"re(dentist)re",
                       R"re(doctor)re",
                       R"re(barber)re",
                       R"re(hairdresser)re",
                       R"re(haircut)re",
                       R"re(salon)re",
                       R"re(mechanic)re",
                       R"re(plumber)re",
                       R"re(electrician)re",
                       R"re(vet)re",
                       R"re(supermarket)re",
                       R"re(grocery\s+store)re",
                       R"re(bakery)re",
                       R"re(butcher)re",
                       R"re(newsagent)re",
                       R"re(hardware\s+store)re",
                       R"re(laundromat)re",
                       R"re(dry\s+cleaners?)re",
                       R"re(coffee\s+shop)re",
                       R"re(petrol)re",
                       R"re(fuel)re",
                       R"re(gas)re",
                       R"re(restaurant)re",
                       R"re(takeaway)re",
                       R"re(cinema)re",
                       R"re(parking)re",
                       R"re(tolls?)re",
                       R"re(taxi)re",
                       R"re(cab)re",
                       R"re(uber)re",
                       R"re(bus\s+fare)re",
                       R"re(ferry)re",
                       R"re(train\s+(?:fare|tickets?))re",
                       R"re(car\s+wash)re",
                       R"re(locksmith)re",
                       R"re(optician)re",
                       R"re(florist)re",
                       R"re(top(?:ped)?\s+up)re",
                       R"re(recharged)re"},
              .charged_me_marked = {R"re(charged\s+(?:me|us))re", R"re(billed\s+(?:me|us))re"},
              .shop_not_paid = {R"re(owes?)re", R"re(owed)re", R"re(owing)re", R"re(lent)re",
                                R"re(lend)re", R"re(loan(?:ed)?)re", R"re(borrow(?:ed)?)re",
                                R"re(work(?:s|ed|ing)?)re", R"re(shifts?)re", R"re(tips?)re",
                                R"re(sold)re", R"re(earned)re", R"re(wages?)re"},
              .price_change =
                  {R"re((?:raised|increased|hiked|upped|lowered|cut|dropped)\b.{0,30}\bby)re",
                   R"re((?:went|gone|goes|is)\s+(?:up|down)(?:\s+by)?)re", R"re(rose(?:\s+by)?)re",
                   R"re((?:put|puts|putting)\s+(?:\S+\s+){1,3}?(?:up|down)\s+by)re"},
              .tens = {R"re(twenty)re", R"re(thirty)re", R"re(forty)re", R"re(fifty)re",
                       R"re(sixty)re", R"re(seventy)re", R"re(eighty)re", R"re(ninety)re"},
              .teens = {R"re(thirteen)re", R"re(fourteen)re", R"re(fifteen)re", R"re(sixteen)re",
                        R"re(seventeen)re", R"re(eighteen)re", R"re(nineteen)re"},
              .hundred = {R"re(a\s+hundred)re", R"re(one\s+hundred)re"},
              .money_verb = {R"re(spent)re", R"re(paid)re", R"re(cost)re", R"re(costs)re",
                             R"re(earned)re", R"re(received)re", R"re(got)re"},
              .courtesy = {R"re(thanks)re", R"re(thank\s+you)re", R"re(thx)re", R"re(please)re",
                           R"re(pls)re", R"re(plz)re", R"re(cheers)re", R"re(ty)re"},
              .range = {R"re(between)re"},
              .answer_in = {R"re(income)re"},
              .answer_out = {R"re(expense)re"},
              .answer_total = {R"re(it\s+(?:is|was))re", R"re(it['’]s)re", R"re(that['’]s)re",
                               R"re(in\s+total)re", R"re(total)re", R"re(altogether)re",
                               R"re(all\s+in)re", R"re(in\s+all)re", R"re(about)re"},
              .holding =
                  // Not "got": "got 50 dollars from mom" is money that came in.
              {R"re((?:i|we)\s+(?:own|have)\s+\d+\s+[a-z]+s)re",
               R"re((?:i|we)\s+(?:own|have)\s+(?:a|an|one|two|three|four|five)\s+[a-z]+)re",
               R"re((?:i|we)\s+(?:still\s+)?have\s+\d+(?:[.,]\d+)?\s+(?:left\s+)?(?:in|on|at)\b)re"},
              .owed = {R"re((?:owes?|owed)\s+(?:me|us))re", R"re(i\s+(?:still\s+)?owe)re",
                       R"re(i\s+am\s+owed)re", R"re(i['’]m\s+owed)re", R"re(in\s+debt\s+to)re"},
              .balance_asked =
                  {R"re(how\s+much\s+(?:do\s+|did\s+)?i\s+(?:still\s+)?owe)re",
                   R"re(what\s+do\s+i\s+(?:still\s+)?owe)re",
                   R"re((?:card|visa|mastercard|amex)\s+debt)re", R"re(debt\s+on)re",
                   R"re(owe\s+on)re",
                   R"re(how\s+much\s+(?:money\s+)?(?:is|do\s+i\s+have)\s+left)re",
                   R"re(how\s+much\s+(?:money\s+)?(?:do\s+i\s+have|have\s+i\s+got|is\s+there)\s+(?:in|on))re",
                   R"re(what(?:['’]s|\s+is)\s+left\s+(?:in|on))re",
                   R"re(how\s+much\s+money\s+(?:do\s+i\s+have|have\s+i\s+got)(?!\s*\w))re"},
              .balance_word = {R"re(balance)re"},
              .report = {R"re(report)re", R"re(summary)re", R"re(balance)re", R"re(show)re",
                         R"re(how much)re", R"re(how am i)re"},
              .analysis = {R"re(analysis)re", R"re(analyze)re"},
              .saving = {R"re(save(?:d)?)re", R"re(set\s+aside)re", R"re(kept)re"},
              .saving_move = {R"re(transferred)re", R"re(put)re", R"re(moved)re", R"re(added)re"},
              .saving_place = {R"re(savings?)re", R"re(savings\s+acc(?:ount)?)re",
                               R"re(piggy\s+bank)re", R"re(jar)re", R"re(wallet)re", R"re(fund)re",
                               R"re(portfolio)re", R"re(envelope)re", R"re(fixed\s+deposit)re",
                               R"re(investment(?:\s+account)?)re", R"re(mutual\s+fund)re"},
          },
  });
  // Many sentence fragments here are spelled without accents, such as cuanto or recuerdame, while
  // the lists whose names end in _marked keep the accent where it carries the meaning: gastó is
  // somebody else spending, while gasto is also the noun. The lists counts, share_fractions, tens
  // and teens have to line up with the English ones, as tres stands third beside three and veinte
  // first beside twenty. A second form of a word goes inside its entry, as in mitad|medias,
  // because an extra entry would shift every value after it.
  catalogs
      .push_back(
          LanguageCatalog{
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

              .sentence =
                  {
                      .reminder = {R"re(recuerdame)re", R"re(recordame)re", R"re(recordatorio)re",
                                   R"re(no\s+(?:te\s+)?olvides)re",
                                   R"re(que\s+no\s+se\s+me\s+olvide)re"},
                      .wish = {R"re(quiero)re", R"re(quisiera)re", R"re(queria)re",
                               R"re(me\s+gustaria)re", R"re(ojala)re", R"re(podria)re",
                               R"re(podriamos)re", R"re(espero)re"},
                      .plan = {R"re(voy\s+a)re", R"re(vamos\s+a)re", R"re(van?\s+a)re",
                               R"re(tengo\s+que)re", R"re(tenemos\s+que)re", R"re(tendre\s+que)re",
                               R"re(tendria\s+que)re", R"re(hay\s+que)re", R"re(necesito)re",
                               R"re(pienso)re", R"re(planeo)re", R"re(deberia)re",
                               R"re(a\s+punto\s+de)re"},
                      .future_marked =
                          {R"re(\w+(?:ar|er|ir)(?:ás|á|emos|án))re",
                           R"re((?:tendr|podr|har|dir|saldr|vendr|querr|sabr|habr|pondr)(?:é|ás|á|emos|án))re"},
                      .future_infinitives =
                          {R"re(pagar)re",     R"re(comprar)re",    R"re(gastar)re",
                           R"re(cobrar)re",    R"re(recibir)re",    R"re(ingresar)re",
                           R"re(depositar)re", R"re(transferir)re", R"re(retirar)re",
                           R"re(sacar)re",     R"re(ahorrar)re",    R"re(invertir)re",
                           R"re(vender)re",    R"re(abonar)re",     R"re(cargar)re",
                           R"re(mandar)re",    R"re(enviar)re",     R"re(devolver)re",
                           R"re(prestar)re",   R"re(poner)re",      R"re(meter)re",
                           R"re(dar)re",       R"re(ir)re",         R"re(deber)re",
                           R"re(cancelar)re",  R"re(liquidar)re",   R"re(saldar)re",
                           R"re(pedir)re",     R"re(alquilar)re",   R"re(contratar)re"},
                      .negation =
                          {R"re(no\s+(?:(?:me|te|se|le|les|lo|la|los|las|nos)\s+)?(?:pague|compre|gaste|cobre|recibi|ingrese|deposite|saque|retire|transferi|pagamos|compramos|gastamos|cobramos|pagaron|cobraron|depositaron|transfirieron|devolvieron|llego|llegaron|entro|entraron|fui|hice|tuve|alcance|pude|hubo|page|gazte))re",
                           R"re(nunca\s+(?:me\s+)?(?:llego|llegaron|pague|compre|gaste|pagaron|cobre))re",
                           R"re(al\s+final\s+no)re", R"re(ya\s+no)re",
                           R"re(ni\s+(?:pague|compre|gaste|cobre))re", R"re(sin\s+pagar)re",
                           R"re((?:casi|por\s+poco)\s+(?:(?:me|lo|la|los|las)\s+)?(?:compr|gast|pag|ped)\w*)re",
                           R"re(cancele\s+(?:el|la|los|las|mi|mis)\s+(?:\w+\s+)?(?:pedido|compra|reserva|orden|viaje|suscripcion|vuelo)s?)re",
                           R"re(anule\s+(?:el|la|los|las|mi|mis)\s)re"},
                      .question =
                          {R"re(cuant[oa]s?)re", R"re(cual(?:es)?)re", R"re(cuando)re",
                           R"re(donde)re", R"re(en\s+que)re", R"re(a\s+cuanto)re",
                           R"re(como\s+(?:voy|estoy|vamos|va|van))re",
                           R"re(que\s+(?:gaste|gastos|compre|pague|ingresos|tengo|saldo|me\s+queda|debo|he|hice))re",
                           R"re(tengo\s+(?:algun|alguna|saldo))re", R"re(hay\s+(?:algun|alguna))re",
                           R"re(me\s+(?:puedes|podes|podrias)\s+(?:decir|mostrar))re",
                           R"re(me\s+(?:muestras|ensenas|dices|das|pasas))re"},
                      .command = {R"re(muestrame)re",     R"re(mostrame)re",
                                  R"re(mostrar)re",       R"re(ensename)re",
                                  R"re(dame)re",          R"re(dime)re",
                                  R"re(decime)re",        R"re(lista(?:me)?)re",
                                  R"re(listar)re",        R"re(borra(?:r|lo)?)re",
                                  R"re(elimina(?:r)?)re", R"re(deshaz)re",
                                  R"re(abre)re",          R"re(abri)re",
                                  R"re(exporta(?:r)?)re", R"re(quiero\s+ver)re",
                                  R"re(pasame)re",        R"re(resume)re",
                                  R"re(compara)re",       R"re(ver)re"},
                      .question_topic = {R"re(gast\w*)re", R"re(ingres\w*)re", R"re(cobr\w*)re",
                                         R"re(gan\w*)re", R"re(saldo)re", R"re(dinero)re",
                                         R"re(plata)re", R"re(pagu\w*)re", R"re(pag[oa]\w*)re",
                                         R"re(ahorr\w*)re"},
                      .hypothetical =
                          {
                              R"re(si\s+(?:\w+\s+){0,3}(?:cuesta|cuestan|sale|salen|sube|suben|baja|costara|costaran))re",
                              R"re(si\s+(?:(?:me|nos|le)\s+)?(?:compramos|gastamos|pagamos|compro|gasto|pago|compraria|gastara|pagara|comprara|cobro|cobrara|pagan|pagaran|vendo|vendiera|ahorro|ahorrara|invierto|invirtiera|cuesta|costara|sale|saliera|gano|ganara))re",
                              R"re(que\s+pasa(?:ria)?\s+si)re", R"re(y\s+si)re",
                              R"re(supongamos)re", R"re(suponiendo)re",
                              R"re(supon(?:e|gamos)\s+que)re", R"re(en\s+caso\s+de)re",
                              R"re(imaginate)re", R"re(costaria)re", R"re(saldria)re",
                              R"re(seria)re", R"re(gastaria)re", R"re(pagaria)re",
                              R"re(cobraria)re", R"re(hipoteticamente)re"},
                      .conversion = {R"re(convierte)re", R"re(convertir)re",
                                     R"re(pasa(?:me)?\s+a)re", R"re(conversion)re",
                                     R"re(tipo\s+de\s+cambio)re", R"re(cotizacion)re",
                                     R"re(a\s+cuanto\s+(?:esta|estan))re",
                                     R"re(cuanto\s+(?:es|son)\s+.{0,30}\s+en)re",
                                     R"re(equivalen?)re",
                                     R"re(en\s+(?:euros|dolares|pesos|libras)\s+(?:es|son))re"},
                      .approximate =
                          {R"re(unos)re", R"re(unas)re", R"re(como)re", R"re(alrededor\s+de)re",
                           R"re(aprox(?:imadamente)?)re", R"re(mas\s+o\s+menos)re", R"re(casi)re",
                           R"re(cerca\s+de)re", R"re(y\s+pico)re", R"re(y\s+algo)re", R"re(tipo)re",
                           R"re(algo\s+asi(?:\s+como)?)re", R"re(calculo)re", R"re(creo\s+que)re",
                           R"re(quizas?)re", R"re(capaz)re", R"re(por\s+ahi)re", R"re(o\s+algo)re",
                           R"re(largos)re"},
                      .each = {R"re(cada\s+(?:uno|una))re", R"re(c\s*/\s*u)re",
                               R"re(cada(?!\s+(?:mes|semana|ano|dia|vez|noche|quincena|lunes|martes|miercoles|jueves|viernes|sabado|domingo)))re",
                               R"re(por\s+(?:cabeza|persona|unidad|pieza|noche|kilo))re",
                               R"re(la\s+unidad)re", R"re(el\s+kilo)re"},
                      .part = {R"re(propinas?)re",
                               R"re(para\s+el\s+(?:taxista|conductor|chofer|mesero|camarero|repartidor))re",
                               R"re(mas)re",
                               R"re(aparte)re", R"re(encima)re", R"re(de\s+los\s+cuales)re",
                               R"re(la\s+mitad)re", R"re(sena)re", R"re(adelanto)re",
                               R"re(anticipo)re", R"re(extra)re"},
                      .counts = {R"re(un[oa]?)re", R"re(dos)re", R"re(tres)re", R"re(cuatro)re",
                                 R"re(cinco)re", R"re(seis)re", R"re(siete)re",
                                 R"re(ocho)re", R"re(nueve)re",
                                 R"re(diez)re", R"re(once)re", R"re(doce)re"},
                      .share = {R"re(lo\s+mio)re", R"re(la\s+mia)re",
                                R"re(mi\s+(?:parte|mitad|tercio|cuarto|porcion|cuota\s+parte))re",
                                R"re(a\s+medias)re"},
                      .share_fractions = {R"re(mitad|medias)re", R"re(tercio)re", R"re(cuarto)re"},
                      .split_between =
                          {R"re(entre\s+(?:l[oa]s\s+)?#)re", R"re(en\s+#\s+partes)re",
                           R"re(eramos\s+#)re", R"re(fuimos\s+#)re",
                           R"re(l[oa]s\s+#\s+(?:pagamos|pusimos))re"},
                      .split_with_others =
                          {R"re(con\s+(?:mis\s+|l[oa]s\s+)?#\s+(?:\w+\s+)?(?:amig[oa]s|compañer[oa]s|companer[oa]s|prim[oa]s|herman[oa]s|colegas|personas|otr[oa]s|vecin[oa]s))re"},
                      .share_each =
                          {R"re(tocamos\s+a)re", R"re(nos\s+toco)re", R"re(me\s+toco)re",
                           R"re(salimos\s+a)re", R"re(cada\s+uno\s+(?:pusimos|pagamos))re",
                           R"re((?:pusimos|pagamos)\s+cada\s+uno)re"},
                      .paid_me_marked =
                          {R"re((?:me|nos)\s+(?:pagó|pagaron|devolvi[oó]|devolvieron|mand[oó]|mandaron|envi[oó]|enviaron|transfiri[oó]|transfirieron|dio|dieron|deposit[oó]|depositaron|reembols[oó]|reembolsaron|reintegr[oó]|reintegraron|regaló|regalaron|abonó|abonaron|pasó|pasaron|gir[oó]|giraron|devolvio))re",
                           R"re(reembolso)re", R"re(devoluci[oó]n)re"},
                      .others_paid_marked =
                          {R"re(pagó|pagaron|abonó|abonaron|liquidó|liquidaron|cubrió|cubrieron|depositó|depositaron|transfirió|transfirieron|canceló|cancelaron|saldó)re"},
                      .the_persons =
                          {R"re(me)re", R"re(nos)re", R"re(mi)re", R"re(mis)re",
                           R"re(nuestr[oa]s?)re", R"re(su\s+parte)re",
                           R"re((?:el|la|lo)\s+(?:siniestro|reembolso|indemnizacion|deuda|prestamo|parte|que\s+me\s+debia|comision|honorarios))re"},
                      .first_person = {R"re(yo)re", R"re(nosotros)re"},
                      .others_spent_marked =
                          {R"re(gastó|gastaron|compró|compraron|derrochó|fundió)re",
                           R"re((?:le|les)\s+(?:costó|costaron|salió|salieron))re",
                           R"re((?:la|lo|las|los)\s+(?:pagó|pagaron))re",
                           R"re((?:me|nos)\s+(?:invitó|invitaron)\s+(?:la|el|los|las|un|una|unas|unos)\b)re"},
                      .taken_marked = {R"re(me\s+(?:sacó|robó|quitó|sacaron|robaron|quitaron|afanó|afanaron|birló))re"},
                      .wallet = {R"re(cartera)re", R"re(billetera)re", R"re(bolso)re",
                                 R"re(monedero)re"},
                      .into_the_persons = {R"re((?:a|en)\s+(?:mi|nuestra)\s+cuenta)re"},
                      .paid_out = {R"re(intereses)re", R"re(interes)re", R"re(cashback)re",
                                   R"re(reintegro)re", R"re(rendimientos?)re", R"re(dividendos?)re",
                                   R"re(bonificacion)re", R"re(devolucion)re", R"re(reembolso)re"},
                      .card = {R"re(tarjeta)re", R"re(tarjeta\s+de\s+credito)re", R"re(targeta)re",
                               R"re(master)re", R"re((?:la|mi)\s+de\s+credito)re"},
                      .card_use = {R"re((?:con|usando|desde|en|por)\b.{0,30}\b(?:tarjeta|targeta|visa|mastercard|master|amex|american\s+express|de\s+credito))re"},
                      .card_pay = {R"re(abone)re",
                                   R"re(abonar)re", R"re(abono)re", R"re(abonare)re",
                                   R"re(cancele)re", R"re(cancelar)re", R"re(cancelo)re",
                                   R"re(pague)re", R"re(pagar)re", R"re(transferi)re", R"re(pago\s+(?:de\s+|a\s+)?(?:la\s+|mi\s+)?(?:tarjeta|visa|mastercard|master|amex))re",
                                   R"re((?:a|para)(?:\s+(?:mi|la|el))?\s+(?:tarjeta|visa|mastercard|master|amex))re"},
                      .card_settle = {R"re(liquide)re", R"re(salde)re", R"re(deje\s+en\s+cero)re",
                                      R"re(deje\s+(?:en\s+)?limpia)re", R"re(puse\s+al\s+dia)re",
                                      R"re(cubri)re", R"re(resumen)re",
                                      R"re(extracto)re", R"re(el\s+(?:total|saldo)\s+de\s+la)re"},
                      .card_charge =
                          {R"re(cargu?e\b.{0,40}?\b(?:a|en)\s+(?:(?:la|mi)\s+)?(?:tarjeta|targeta|visa|mastercard|master|amex|de\s+credito))re"},
                      .debit_card = {R"re(tarjeta\s+de\s+debito)re", R"re(debito)re"},
                      .gift_card = {R"re(tarjetas?\s+(?:de\s+)?regalo)re", R"re(gift\s*cards?)re"},
                      .cash_machine = {R"re(cajero(?:\s+automatico)?)re"},
                      .cash_counter = {R"re(ventanilla)re", R"re(sucursal)re",
                                       R"re(en\s+el\s+banco)re", R"re(caja\s+del\s+banco)re",
                                       R"re(mostrador)re"},
                      .cash = {R"re(efectivo)re", R"re(en\s+mano)re"},
                      .cash_in_out =
                          {R"re(deposite)re", R"re(depositar)re", R"re(deposito)re", R"re(meti)re",
                           R"re(ingrese)re", R"re(ingresar)re", R"re(sacar)re", R"re(saque)re",
                           R"re(retire)re", R"re(retirar)re", R"re(retiro)re", R"re(extraje)re",
                           R"re(extraccion)re"},
                      .cash_got = {R"re(saque|saco|retire|obtuve)re"},
                      .cash_advance = {R"re((?:avance|adelanto)\s+(?:en|de)\s+efectivo)re"},
                      .card_refund = {R"re(devolvi(?:o|eron))re", R"re(devolucion)re",
                                      R"re(reintegr(?:o|aron))re", R"re(reembols(?:o|aron))re",
                                      R"re(me\s+abonaron)re", R"re((?:me\s+)?acreditaron)re"},
                      .own_payment =
                          {R"re(pague|abone|transferi|deposite|cancele|liquide|salde)re"},
                      .own_move = {R"re(transferi|transfier(?:o|e|es|en|a|as|an)|transferencia|movi|muevo|traspase|traspaso|pase)re"},
                      .toward = {R"re(a|al|hacia)re"},
                      .shop = {R"re(farmacia)re",
                               R"re(dentista)re",
                               R"re(medico)re",
                               R"re(peluqueria)re",
                               R"re(peluquero)re",
                               R"re(barberia)re",
                               R"re(barbero)re",
                               R"re(mecanico)re",
                               R"re(plomero)re",
                               R"re(fontanero)re",
                               R"re(electricista)re",
                               R"re(veterinari[oa])re",
                               R"re(supermercado)re",
                               R"re(panaderia)re",
                               R"re(carniceria)re",
                               R"re(verduleria)re",
                               R"re(fruteria)re",
                               R"re(ferreteria)re",
                               R"re(kiosco)re",
                               R"re(quiosco)re",
                               R"re(lavanderia)re",
                               R"re(tintoreria)re",
                               R"re(cafeteria)re",
                               R"re(restaurante?)re",
                               R"re(cine)re",
                               R"re(estacionamiento)re",
                               R"re(peajes?)re",
                               R"re(taxi)re",
                               R"re(uber)re",
                               R"re(recargu?e)re",
                               R"re(recarga)re",
                               R"re(gasolina)re",
                               R"re(gasolinera)re",
                               R"re(bencina)re",
                               R"re(nafta)re",
                               R"re(cerrajero)re",
                               R"re(optica)re",
                               R"re(floreria)re",
                               R"re(floristeria)re",
                               R"re(autolavado)re",
                               R"re(lavado\s+de\s+(?:auto|coche|carro))re"},
                      .charged_me_marked = {R"re((?:me|nos)\s+cobr(?:ó|aron))re"},
                      .shop_not_paid = {R"re(deb(?:e|en|o|ia|ian))re",
                                        R"re(prest(?:e|o|amo|ado))re",
                                        R"re(trabaj(?:o|e|a|ando))re",
                                        R"re(turnos?)re", R"re(propinas?)re", R"re(vend(?:i|io))re",
                                        R"re(gane)re", R"re(sueldo)re"},
                      .price_change = {R"re((?:subio|subieron|aumento|aumentaron|bajo|bajaron|rebajo|rebajaron)(?:\s+\w+){0,3})re"},
                      .tens = {R"re(veinte)re", R"re(treinta)re", R"re(cuarenta)re",
                               R"re(cincuenta)re", R"re(sesenta)re", R"re(setenta)re",
                               R"re(ochenta)re", R"re(noventa)re"},
                      .teens = {R"re(trece)re",
                                R"re(catorce)re", R"re(quince)re", R"re(dieciseis)re",
                                R"re(diecisiete)re", R"re(dieciocho)re", R"re(diecinueve)re"},
                      .hundred = {R"re(cien)re"},
                      .money_verb = {R"re(gaste)re", R"re(pague)re", R"re(costo)re",
                                     R"re(cuesta)re", R"re(gane)re", R"re(cobre)re",
                                     R"re(recibi)re"},
                      .courtesy = {R"re(gracias)re", R"re(por\s+favor)re",
                                   R"re(porfa)re", R"re(porfis?)re", R"re(plis)re", R"re(xfa)re"},
                      .range = {R"re(entre)re"},
                      .answer_in = {R"re(ingreso)re"},
                      .answer_out = {R"re(gasto)re", R"re(egreso)re"},
                      .answer_total = {R"re(fueron)re", R"re(fue)re", R"re(son)re", R"re(eran)re",
                                       R"re(en\s+total)re", R"re(total)re", R"re(todo)re",
                                       R"re(unos)re"},
                      .holding =
                          {R"re(ten(?:go|emos)\s+\d+\s+[a-z]+s)re",
                           R"re(ten(?:go|emos)\s+(?:un|una|dos|tres|cuatro|cinco)\s+[a-z]+)re",
                           R"re((?:ten(?:go|emos)|me\s+quedan?)\s+\d+(?:[.,]\d+)?\s+en\b)re"},
                      .owed = {R"re((?:me|nos)\s+deb(?:e|en|ia|ian))re", R"re(le\s+debo)re",
                               R"re(les\s+debo)re", R"re(te\s+debo)re", R"re(debo)re",
                               R"re(me\s+queda(?:n)?\s+debiendo)re"},
                      .balance_asked =
                          {R"re(cuanto\s+(?:le\s+)?debo)re", R"re(que\s+(?:le\s+)?debo)re",
                           R"re(deuda\s+(?:de|en)\s+(?:la|mi)\s+(?:tarjeta|visa))re",
                           R"re(cuant[oa]\s+(?:plata\s+|dinero\s+)?(?:me\s+)?queda\s+(?:en|de))re",
                           R"re(cuant[oa]\s+(?:plata\s+|dinero\s+)?(?:tengo|hay)\s+en)re",
                           R"re(cuant[oa]\s+(?:plata|dinero)\s+tengo(?!\s*\w))re"},
                      .balance_word = {R"re(saldo)re"},
                      .report = {R"re(resumen)re", R"re(reporte)re", R"re(muéstrame)re",
                                 R"re(mostrame)re", R"re(cuanto)re"},
                      .analysis = {R"re(analiza)re", R"re(analizar)re", R"re(análisis)re"},
                      .saving = {R"re(ahorr(?:e|é|o|ó))re", R"re(ahorra(?:r|do)?)re",
                                 R"re(apart(?:e|é))re", R"re(guard(?:e|é))re",
                                 R"re(reserv(?:e|é))re", R"re(destin(?:e|é))re"},
                      .saving_move = {R"re(transfer[ií])re",
                                      R"re(transfier(?:o|e|es|en|a|as|an))re", R"re(mand(?:e|é))re",
                                      R"re(puse)re"},
                      .saving_place = {R"re(ahorro)re", R"re(ahorros)re",
                                       R"re(cuenta\s+de\s+ahorro)re",
                                       R"re(cuenta\s+de\s+ahorros)re", R"re(caja\s+de\s+ahorro)re",
                                       R"re(caja\s+de\s+ahorros)re", R"re(alcanc[ií]a)re",
                                       R"re(chanchito)re", R"re(monedero)re",
                                       R"re(billetera)re", R"re(cartera)re", R"re(caj[oó]n)re",
                                       R"re(frasco)re", R"re(lata)re",
                                       R"re(caja\s+fuerte)re", R"re(colch[oó]n)re"},
                  },
          });
  // Names no sentence words, so Portuguese adds nothing to the unions for questions, plans, cards
  // and the like. Its expense words are all weak, which matters when both sides appear: in "recebi
  // 100 e gastei 20" recebi is strong and gastei only weak, so collect_signals drops the expense
  // side and the sentence counts as income. "gastei 20" alone still resolves to an expense,
  // because no income word stands against it.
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
  // Keeps the first of several equal fragments in its place. The fragment pagaron, for example, is
  // a strong income word of both English and Spanish, and stays where English put it. Equality
  // means the same text, not the same matches: gast[ée] and gaste are both kept, which costs a
  // little matching time and changes no result.
  std::vector<std::string> out;
  for (std::string& fragment : fragments) {
    // The search runs over the kept fragments in out and not over the earlier input, since those
    // input strings may have been moved from and no longer hold their text.
    bool seen = false;
    for (const std::string& kept : out)
      seen = seen || kept == fragment;
    // Moving is fine here because the comparison is over and this element isn't read again. The
    // vector came in by value, so a caller that passed a copy keeps its own strings.
    if (!seen)
      out.push_back(std::move(fragment));
  }
  return out;
}

// "\b(?:a|b|...)\b" as a pattern's text; a pattern that never matches for no
// fragments.
std::string union_source(const std::vector<std::string>& fragments) {
  // An empty negative lookahead fails at every position. Without this case the text would be
  // \b(?:)\b, which matches at any word boundary, so a list that no language fills would be found
  // in nearly every sentence.
  if (fragments.empty())
    return "(?!)";
  // Returned as text and not as a compiled pattern, because answer_total and savings_move set it
  // inside larger expressions. The group is needed there and here: without it the bars would split
  // the whole expression, and each \b would belong to the first or the last fragment only.
  std::string pattern = R"(\b(?:)";
  // The bar goes before every fragment but the first, as an empty alternative would match nothing
  // but a boundary. The fragments half|halves and third give half|halves|third: a bar inside a
  // fragment simply adds an alternative to the group, so fragments need no parentheses of their
  // own.
  for (std::size_t i = 0; i < fragments.size(); ++i)
    pattern += (i > 0 ? "|" : "") + fragments[i];
  // In savings_move a saving word is enough by itself, as in "kept 50", while a moving word needs
  // a place word somewhere after it. "moved 200 to my savings" matches through moved, then .*,
  // then savings. "savings moved 200" doesn't, because nothing after moved names a place.
  return pattern + R"()\b)";
}

// "\b(?:a|b|...)\b", with `before` and `after` around the group.
Regex union_of(const std::vector<std::string>& fragments, std::string_view before = R"(\b)",
               std::string_view after = R"(\b)") {
  // The same guard as in union_source, needed for a set of catalogs in which no language fills a
  // list. With no catalogs at all every union built here is one that never matches, and compiling
  // still succeeds.
  if (fragments.empty())
    return Regex("(?!)");
  // A caller can trade the plain word boundaries for a context of its own. For future_infinitives
  // the text after the group is é\b, so the entry pagar stands for "pagaré" and doesn't match the
  // bare infinitive "pagar". The opening and answer patterns pass an anchored prefix instead. The
  // group makes either context hold for every fragment, not just for the one next to it.
  std::string pattern = std::string(before) + "(?:";
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    if (i > 0)
      pattern += '|';
    // Fragments go in as they are, with no escaping, so a literal dot, bracket or dollar sign has
    // to be escaped in the catalog entry itself.
    pattern += fragments[i];
  }
  // The closing text also corrects a choice made too early. On "payment" the alternative pay fits
  // first, but the boundary after it fails, so matching goes on to the entry payment. A short
  // fragment can therefore stand before a longer one that begins the same way.
  pattern += ")" + std::string(after);
  // A union compiles as one expression, so a single malformed fragment spoils the whole list it
  // belongs to. The failure shows up here, while the patterns are being built, and not later when
  // a sentence is matched.
  return Regex(pattern);
}

// Adds copies at the end and drops no duplicates, which is left to unique. The two arguments have
// to be different vectors: inserting a vector's own range into itself is undefined, as growing it
// can invalidate the iterators being read.
void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// One list of every catalog's sentence words, in order, each text once.
std::vector<std::string> words_of(const std::vector<LanguageCatalog>& catalogs,
                                  std::vector<std::string> SentenceWords::*list) {
  // The pointer to member picks which list to read, so one function serves every field of
  // SentenceWords. With &SentenceWords::cash the result is cash from English followed by efectivo
  // and en\s+mano from Spanish; Portuguese adds nothing.
  std::vector<std::string> out;
  for (const LanguageCatalog& catalog : catalogs)
    append(out, catalog.sentence.*list);
  // Duplicates are dropped after joining, because they mostly arise between languages: taxi and
  // uber are in both the English and the Spanish shop lists, and one copy of each is enough.
  return unique(std::move(out));
}

// Compiles each list of sentence words in the way its meaning asks for: found anywhere, only at
// the opening, only as the whole answer, with a count captured, or one pattern for each place in
// the list. The small lambdas below are these ways. They hold the catalogs by reference and are
// used only before the function returns. A new field of SentenceWords has no effect until the
// initializer of p, or one of the by_place calls after it, compiles it.
SentencePatterns sentence_patterns(const std::vector<LanguageCatalog>& catalogs) {
  // The plain way: the word may stand anywhere as long as it is a whole word. The entry show is in
  // both the report and the command lists, and "he will show it" matches the report pattern, which
  // is built this way, but not the command pattern, which is tied to the opening.
  const auto words = [&](std::vector<std::string> SentenceWords::*list) {
    return union_of(words_of(catalogs, list));
  };
  // Questions and commands are told by how the sentence opens, after a
  // greeting or a courtesy word.
  const auto opening = [&](std::vector<std::string> SentenceWords::*list) {
    // For "hey, show my balance" the prefix takes hey and the comma with its space, and show then
    // has to follow at once. The optional part may occur once only, so "ok so show" isn't an
    // opening: after ok the next word is so, which is no command. The \W+ inside it keeps a
    // greeting from matching the first letters of a longer word, and the closing boundary keeps
    // show from matching "shown".
    return union_of(
        words_of(catalogs, list),
        R"(^\W*(?:(?:hey|hi|hello|hola|oye|ok|okay|so|and|y|pues|bueno|a\s+ver|please|por\s+favor|porfa)\W+)?)",
        R"(\b)");
  };
  // An answer is the whole sentence: the word, maybe after "it was" or "es".
  const auto answer = [&](std::vector<std::string> SentenceWords::*list) {
    // The anchors at both ends are what make this an answer. In "it was an expense." the repeated
    // lead-in takes "it was" and then "an", the word is expense, and \W*$ takes the full stop.
    // "expense 50" is refused, because digits are word characters and nothing may follow the word
    // but punctuation or space. The same word in a longer sentence therefore isn't taken for a
    // reply.
    return union_of(words_of(catalogs, list),
                    R"(^\W*(?:(?:it\s+(?:is|was)|it['’]s|an?|es|era|fue|un)\s+)*)", R"(\W*$)");
  };
  // "#" in a fragment is a count, in digits or in any language's words,
  // taken as the fragment's one group.
  std::vector<std::string> count_words;
  // Count words of all languages go into one group, so a fragment of one language also accepts a
  // number word of another. Repeated words would do no harm here, as they only repeat an
  // alternative.
  for (const LanguageCatalog& catalog : catalogs)
    append(count_words, catalog.sentence.counts);
  // Digits come first and then the words: (\d{1,3}|one|two|...|un[oa]?|dos|...). At most three
  // digits are taken, and the boundary that follows keeps a longer number from being cut short. In
  // "between 1500" the group could take 150, but the next character is another digit, so no
  // boundary is there and the fragment doesn't match.
  std::string count_group = R"((\d{1,3}|)";
  // The first word needs no bar of its own, since the text so far already ends in the one after
  // the digits. The count words must not contain capturing groups, or each fragment would gain
  // more than one.
  for (std::size_t i = 0; i < count_words.size(); ++i)
    count_group += (i > 0 ? "|" : "") + count_words[i];
  count_group += ")";
  const auto counted = [&](std::vector<std::string> SentenceWords::*list) {
    // A list of its own, returned by value, so writing the count group into the fragments leaves
    // the catalogs as they were. They are still needed with their "#" the next time the patterns
    // are built.
    std::vector<std::string> fragments = words_of(catalogs, list);
    for (std::string& fragment : fragments) {
      // Only the first "#" is replaced, so a fragment can carry one count, and a fragment without
      // the sign passes through unchanged. The entry #\s+ways becomes (\d{1,3}|one|...)\s+ways,
      // which takes both "3 ways" and "three ways" and captures the number alone, without the word
      // after it.
      if (const std::size_t at = fragment.find('#'); at != std::string::npos)
        fragment.replace(at, 1, count_group);
    }
    // Each fragment brings its own capturing group, and groups are numbered through the whole
    // union. In split_between "we were 4" matches the fifth English fragment, so the 4 is in group
    // 5. "entre los 4" matches the first Spanish one, which comes after six English ones, so the 4
    // is in group 7. Code that wants the count has to look for the group that took part in the
    // match, and can't rely on group 1.
    return union_of(fragments);
  };
  // Designated initializers have to follow the order in which the fields are declared. The four
  // lists set to {} hold one pattern per place and are filled further down. In answer_total the
  // total words may stand before the number, after it or both, and nothing else may remain: "it
  // was 30 dollars in total" passes as lead-in, number, currency and closing words, while "total
  // 30 for lunch" fails at for. The number must be in digits, and a bare "30" is enough, even if
  // no language gives any total words.
  SentencePatterns p{
      .reminder = words(&SentenceWords::reminder),
      .wish = words(&SentenceWords::wish),
      .plan = words(&SentenceWords::plan),
      .future_marked = words(&SentenceWords::future_marked),
      .future_infinitives =
          union_of(words_of(catalogs, &SentenceWords::future_infinitives), R"(\b)", R"(é\b)"),
      .negation = words(&SentenceWords::negation),
      .question = opening(&SentenceWords::question),
      .command = opening(&SentenceWords::command),
      .question_topic = words(&SentenceWords::question_topic),
      .hypothetical = words(&SentenceWords::hypothetical),
      .conversion = words(&SentenceWords::conversion),
      .approximate = words(&SentenceWords::approximate),
      .each = words(&SentenceWords::each),
      .part = words(&SentenceWords::part),
      .counts = {},
      .share = words(&SentenceWords::share),
      .share_fractions = {},
      .split_between = counted(&SentenceWords::split_between),
      .split_with_others = counted(&SentenceWords::split_with_others),
      .share_each = words(&SentenceWords::share_each),
      .paid_me_marked = words(&SentenceWords::paid_me_marked),
      .others_paid_marked = words(&SentenceWords::others_paid_marked),
      .the_persons = words(&SentenceWords::the_persons),
      .first_person = words(&SentenceWords::first_person),
      .others_spent_marked = words(&SentenceWords::others_spent_marked),
      .others_paid_amount_marked = words(&SentenceWords::others_paid_amount_marked),
      .taken_marked = words(&SentenceWords::taken_marked),
      .wallet = words(&SentenceWords::wallet),
      .into_the_persons = words(&SentenceWords::into_the_persons),
      .paid_out = words(&SentenceWords::paid_out),
      .card = words(&SentenceWords::card),
      .card_use = words(&SentenceWords::card_use),
      .card_pay = words(&SentenceWords::card_pay),
      .card_settle = words(&SentenceWords::card_settle),
      .card_charge = words(&SentenceWords::card_charge),
      .debit_card = words(&SentenceWords::debit_card),
      .gift_card = words(&SentenceWords::gift_card),
      .cash_machine = words(&SentenceWords::cash_machine),
      .cash_counter = words(&SentenceWords::cash_counter),
      .cash = words(&SentenceWords::cash),
      .cash_in_out = words(&SentenceWords::cash_in_out),
      .cash_got = words(&SentenceWords::cash_got),
      .cash_advance = words(&SentenceWords::cash_advance),
      .card_refund = words(&SentenceWords::card_refund),
      .own_payment = words(&SentenceWords::own_payment),
      .own_move = words(&SentenceWords::own_move),
      .toward = words(&SentenceWords::toward),
      .shop = words(&SentenceWords::shop),
      .charged_me_marked = words(&SentenceWords::charged_me_marked),
      .shop_not_paid = words(&SentenceWords::shop_not_paid),
      .price_change = words(&SentenceWords::price_change),
      .tens = {},
      .teens = {},
      .hundred = words(&SentenceWords::hundred),
      .money_verb = words(&SentenceWords::money_verb),
      .courtesy = words(&SentenceWords::courtesy),
      .range = words(&SentenceWords::range),
      .answer_in = answer(&SentenceWords::answer_in),
      .answer_out = answer(&SentenceWords::answer_out),
      .answer_total = Regex(
          R"re(^\W*(?:(?:)re" + union_source(words_of(catalogs, &SentenceWords::answer_total)) +
          R"re()\s*:?\s*)*[$€£]?\s*\d[\d.,\s_']*(?:\s*(?:k|mil|€|\$|£|euros?|dollars?|bucks|pesos?|usd|eur|clp|lucas?|lukas?)\b)?(?:\s*(?:)re" +
          union_source(words_of(catalogs, &SentenceWords::answer_total)) + R"re()\b)?\W*$)re"),
      .holding = words(&SentenceWords::holding),
      .owed = words(&SentenceWords::owed),
      .balance_asked = words(&SentenceWords::balance_asked),
      .balance_word = words(&SentenceWords::balance_word),
      .report = words(&SentenceWords::report),
      .analysis = words(&SentenceWords::analysis),
      .savings_move = Regex("(?:" + union_source(words_of(catalogs, &SentenceWords::saving)) + "|" +
                            union_source(words_of(catalogs, &SentenceWords::saving_move)) + ".*" +
                            union_source(words_of(catalogs, &SentenceWords::saving_place)) + ")"),
  };
  // The n-th word of every language's list, one pattern per place: the
  // n-th count word writes n, the n-th fraction is one in n + 1.
  const auto by_place = [&](std::vector<std::string> SentenceWords::*list) {
    // The position in this vector is the place in the catalogs' lists, counted from 0. This is why
    // the lists are not passed through words_of: joining them would put the Spanish words after
    // the English ones and break the link between place and value.
    std::vector<Regex> out;
    // The loop has no bound of its own; it ends at the first place for which no language has a
    // word. The lists are finite, so that place is reached: for counts with the built-in catalogs
    // it is place 12, after twelve and doce.
    for (std::size_t n = 0;; ++n) {
      std::vector<std::string> forms;
      // Collects the words that different languages have for the same value. At place 2 of counts
      // these are three and tres.
      for (const LanguageCatalog& catalog : catalogs) {
        // A language whose list is shorter, or empty as in a catalog without sentence words, is
        // passed over for this place and doesn't end the loop for the others.
        if (n < (catalog.sentence.*list).size())
          forms.push_back((catalog.sentence.*list)[n]);
      }
      // Lists have no gaps, so once every language has run out at one place there can be nothing
      // at a later one. With no words at all this returns an empty vector at place 0, so there is
      // no pattern to try, not one that never matches.
      if (forms.empty())
        return out;
      // Place 0 of counts compiles to \b(?:one|un[oa]?)\b, which takes "one", "un", "uno" and
      // "una". Equal forms from two languages are not filtered out, as repeating an alternative
      // doesn't change what matches.
      out.push_back(union_of(forms));
    }
  };
  // Index plus one is the value: index 0 is one, index 11 is twelve. Adding a word at the front or
  // in the middle of a catalog's list would silently change the values of all words behind it.
  p.counts = by_place(&SentenceWords::counts);
  // The divisor is index plus two: index 0 is a half, index 1 a third, index 2 a quarter. The
  // Spanish entries mitad|medias, tercio and cuarto follow the same order.
  p.share_fractions = by_place(&SentenceWords::share_fractions);
  // The list starts at twenty, so index i stands for 20 + 10 * i: index 0 is twenty or veinte,
  // index 3 is fifty or cincuenta, and index 7 is ninety or noventa.
  p.tens = by_place(&SentenceWords::tens);
  // Goes on where counts ends. Index i stands for 13 + i, so index 0 is thirteen or trece and
  // index 6 is nineteen or diecinueve.
  p.teens = by_place(&SentenceWords::teens);
  return p;
}

}  // namespace

// The catalogs are built on the first call, which the language makes thread-safe for a local
// static, and the reference stays good until the program ends. They are constant: registering a
// language changes the registry's own copy, so this still returns the built-in words afterwards,
// even for a tag that has been replaced.
const std::vector<LanguageCatalog>& builtin_catalogs() {
  static const std::vector<LanguageCatalog> catalogs = make_builtin_catalogs();
  return catalogs;
}

// Works from its argument alone and doesn't touch the registry. The registry's constructor depends
// on this, as it calls the function while the shared registry is still being created. Compiling
// covers every list of every language each time, so the cost belongs to start-up and registration,
// not to each sentence. If one pattern fails to compile, no partial result is returned.
VocabularyPatterns build_patterns(const std::vector<LanguageCatalog>& catalogs) {
  std::vector<std::string> income_strong;
  std::vector<std::string> income_weak;
  std::vector<std::string> expense_strong;
  std::vector<std::string> expense_weak;
  // All languages go into the same four lists, so a sentence is tested against every language at
  // once and no language has to be detected first. A mixed sentence such as "gaste 20 at the
  // bakery" needs no special care.
  for (const LanguageCatalog& catalog : catalogs) {
    append(income_strong, catalog.income.strong);
    append(income_weak, catalog.income.weak);
    append(expense_strong, catalog.expense.strong);
    append(expense_weak, catalog.expense.weak);
  }
  // Each list is cleaned separately. A fragment that is strong in one language and weak in another
  // stays in both lists, and then counts as strong, since a hit on the strong union is what sets
  // the strong flag.
  income_strong = unique(std::move(income_strong));
  income_weak = unique(std::move(income_weak));
  expense_strong = unique(std::move(expense_strong));
  expense_weak = unique(std::move(expense_weak));

  // The base list is the strong list followed by the weak one, so whatever matches the strong
  // pattern also matches the base pattern. collect_signals relies on this: it fills its weak flags
  // from the base patterns and looks for a clash by testing those alone. With only the weak words
  // here, "got paid 500" would set no weak flag and its clash would go unseen.
  std::vector<std::string> income_base = income_strong;
  append(income_base, income_weak);
  // The same rule for expenses. "spent 20" matches both expense patterns, as spent is strong,
  // while "gastei 20" matches only the base pattern, as Portuguese lists gastei among its weak
  // words.
  std::vector<std::string> expense_base = expense_strong;
  append(expense_base, expense_weak);
  // Only the strong and the base unions are kept. There is no pattern for the weak words alone, so
  // code that wants to know of a purely weak hit has to check that base matches and strong
  // doesn't.
  return VocabularyPatterns{.income_strong = union_of(income_strong),
                            .income_base = union_of(income_base),
                            .expense_strong = union_of(expense_strong),
                            .expense_base = union_of(expense_base),
                            .sentence = sentence_patterns(catalogs)};
}

// Hands the built-in catalogs to the other constructor, which takes its argument by value. The
// registry thus owns a copy that it can replace, and the constant built-in list is never altered.
LanguageRegistry::LanguageRegistry() : LanguageRegistry(builtin_catalogs()) {}

// The patterns are built from the member catalogs_ and not from the parameter, which has been
// moved from by then. Members are initialized in the order of their declaration, whatever the
// order written here, so catalogs_ has to be declared before patterns_. No lock is taken, because
// no other thread can reach the object before its constructor is done. If compiling fails, no
// registry comes into being.
LanguageRegistry::LanguageRegistry(std::vector<LanguageCatalog> catalogs)
    : catalogs_(std::move(catalogs)),
      patterns_(std::make_shared<const VocabularyPatterns>(build_patterns(catalogs_))) {}

// Adds a language, or replaces the one with the same tag, and rebuilds all patterns. The work is
// done on a copy and put in place at the end, so a reader gets either the old set or the new one,
// never a mix. Each call compiles every language again, which makes registering several languages
// one after the other noticeably dearer than creating a registry with all of them.
void LanguageRegistry::register_language(LanguageCatalog catalog) {
  // Held from the copy to the swap. If it were released while compiling, two threads could start
  // from the same catalogs and the later swap would lose the language added by the earlier one.
  // The price is that readers asking for the patterns wait until compiling is done.
  const std::lock_guard lock(mutex_);
  // A full copy, so that catalogs_ still describes the patterns in use if building the new ones
  // throws.
  std::vector<LanguageCatalog> next = catalogs_;
  bool replaced = false;
  // Taken by reference, as the assignment below has to change the entry inside next and not a copy
  // of it.
  for (LanguageCatalog& existing : next) {
    // Tags are compared exactly as written, so "EN" or "en-US" would be added as a further
    // language beside "en" and not replace it.
    if (existing.lang == catalog.lang) {
      // The new catalog takes over the whole entry; nothing is merged. Registering "es" with only
      // a few income words therefore drops the built-in Spanish expense and sentence words. The
      // entry keeps its position, so the order of fragments between languages stays the same. It
      // is copied here, while the branch for a new tag can move the catalog because nothing reads
      // it afterwards.
      existing = catalog;
      replaced = true;
      // Only the first entry with the tag is replaced. Since this method never adds a tag that is
      // already there, a second one could come only from the list given to the constructor.
      break;
    }
  }
  // A new tag goes to the end, so its fragments are tried after those of the languages already
  // there, and of a fragment that is spelled alike the earlier copy is the one kept.
  if (!replaced)
    next.push_back(std::move(catalog));
  // Compiled before anything changes, so a bad fragment leaves the registry
  // as it was.
  auto patterns = std::make_shared<const VocabularyPatterns>(build_patterns(next));
  // From here on nothing can fail: moving a vector and moving a shared pointer don't throw. The
  // catalogs and the patterns therefore change together, and patterns_ is at all times the
  // compiled form of catalogs_ for anyone who holds the lock.
  catalogs_ = std::move(next);
  // Only the registry's own hold on the old set is released. A parse that fetched it earlier goes
  // on with it undisturbed, and it is freed when the last such holder lets go.
  patterns_ = std::move(patterns);
}

// Gives the tags in catalog order: en, es, pt for the built-in set, then others in the order they
// were first registered. Replacing a language doesn't move its tag.
std::vector<std::string> LanguageRegistry::get_registered_languages() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> tags;
  for (const LanguageCatalog& catalog : catalogs_)
    tags.push_back(catalog.lang);
  return tags;
}

// Returns a copy, since a reference would outlive the lock and could be read while
// register_language replaces the vector. The copy takes in every fragment of every language, so it
// suits rebuilding or inspecting the vocabulary more than use for each sentence.
std::vector<LanguageCatalog> LanguageRegistry::catalogs() const {
  const std::lock_guard lock(mutex_);
  return catalogs_;
}

// The lock covers only the copying of the pointer; matching then runs without it, so parsers don't
// hold each other up. The caller should keep the returned pointer for as long as it uses the
// patterns, as collect_signals does. Fetching it anew for each pattern could give sets from before
// and after a registration within one sentence.
std::shared_ptr<const VocabularyPatterns> LanguageRegistry::patterns() const {
  const std::lock_guard lock(mutex_);
  return patterns_;
}

// Created on the first call, with thread-safe initialization, so there is no dependence on the
// order in which globals of other source files are set up. That first call also compiles all
// built-in patterns and is therefore much slower than the ones after it. The reference is valid
// until the program shuts down.
LanguageRegistry& language_registry() {
  static LanguageRegistry registry;
  return registry;
}

// Compiles a new, separate set from the languages registered at this moment. The catalogs are
// copied under the registry's lock, but compiling happens after it is released, so other threads
// aren't held up. The result is a value of the caller's own and doesn't follow later
// registrations. For ordinary matching patterns() is cheaper, as it shares the set that is already
// compiled.
VocabularyPatterns build_patterns() {
  return build_patterns(language_registry().catalogs());
}

// Changes the shared registry, so it takes effect for the whole process: each later
// collect_signals call without a vocabulary of its own uses the new words. An error from a bad
// fragment passes through to the caller, with the registry unchanged.
void register_language(LanguageCatalog catalog) {
  language_registry().register_language(std::move(catalog));
}

// The first use of any of these free functions creates the registry, so even asking for the tags
// compiles the built-in patterns if nothing has done so before.
std::vector<std::string> get_registered_languages() {
  return language_registry().get_registered_languages();
}

}  // namespace kelvo::ai
