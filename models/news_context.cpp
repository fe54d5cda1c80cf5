/*
 * Binds the two news records to the shared JSON field-table decoder. Each record has one constant
 * table of member, key and presence. read_article and read_context hand that table to
 * json::read_record, together with the record's name for messages. Both input forms, a Reader over
 * text and a TapeValue over buffered content, go through the same templates. visit_map builds a
 * fresh record from either form.
 */
#include "models/news_context.hpp"

#include "models/json/value_readers.hpp"

namespace quorvane {

namespace {

using decode::member;
using decode::Presence;

// The entries follow the struct's declaration order, which is the order the array form holds the
// fields in; all five are required.
constexpr auto kArticleFields = decode::make_fields<NewsContextArticle>(
    member<&NewsContextArticle::provider>("provider", Presence::Required),
    member<&NewsContextArticle::article_id>("article_id", Presence::Required),
    member<&NewsContextArticle::headline>("headline", Presence::Required),
    member<&NewsContextArticle::article_time>("article_time", Presence::Required),
    member<&NewsContextArticle::matched_keywords>("matched_keywords", Presence::Required));

// news_sentiment is the only field that may be missing from the input; the other six must be
// present.
constexpr auto kContextFields =
    decode::make_fields<NewsContext>(member<&NewsContext::symbol>("symbol", Presence::Required),
                                     member<&NewsContext::timestamp>("timestamp", Presence::Required),
                                     member<&NewsContext::has_breaking_news>("has_breaking_news", Presence::Required),
                                     member<&NewsContext::articles>("articles", Presence::Required),
                                     member<&NewsContext::lookback_minutes>("lookback_minutes", Presence::Required),
                                     member<&NewsContext::keywords>("keywords", Presence::Required),
                                     member<&NewsContext::news_sentiment>("news_sentiment", Presence::Optional));

template <class V>
decode::Status read_article(V& value, NewsContextArticle& out) {
  // The first text names the record in errors; the second also gives its field count, five,
  // matching kArticleFields.
  return json::read_record(value, kArticleFields, out, "struct NewsContextArticle",
                           "struct NewsContextArticle with 5 elements");
}

template <class V>
decode::Status read_context(V& value, NewsContext& out) {
  return json::read_record(value, kContextFields, out, "struct NewsContext", "struct NewsContext with 7 elements");
}

template <class Record, class V, class Read>
decode::Decoded<Record> decoded(V& value, Read read) {
  Record record;
  // A failed read returns its error at once, and the partly filled record is dropped.
  QV_TRY(read(value, record));
  return record;
}

}  // namespace

decode::Status read_value(json::Reader& text, NewsContextArticle& out, decode::AsNatural) {
  return read_article(text, out);
}
decode::Status read_value(json::TapeValue& content, NewsContextArticle& out, decode::AsNatural) {
  return read_article(content, out);
}
decode::Status read_value(json::Reader& text, NewsContext& out, decode::AsNatural) { return read_context(text, out); }
decode::Status read_value(json::TapeValue& content, NewsContext& out, decode::AsNatural) {
  return read_context(content, out);
}

decode::Decoded<NewsContextArticle> NewsContextArticle::visit_map(json::Reader& text) {
  return decoded<NewsContextArticle>(text, read_article<json::Reader>);
}
decode::Decoded<NewsContextArticle> NewsContextArticle::visit_map(const json::TapeValue& content) {
  // The readers take a mutable value, so the const argument is copied and the copy is read; the
  // caller's content is left untouched.
  json::TapeValue value = content;
  return decoded<NewsContextArticle>(value, read_article<json::TapeValue>);
}
decode::Decoded<NewsContext> NewsContext::visit_map(json::Reader& text) {
  return decoded<NewsContext>(text, read_context<json::Reader>);
}
decode::Decoded<NewsContext> NewsContext::visit_map(const json::TapeValue& content) {
  json::TapeValue value = content;
  return decoded<NewsContext>(value, read_context<json::TapeValue>);
}

}  // namespace quorvane
