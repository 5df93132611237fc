/*
 * Builds a one-block llama model in memory and writes it to a GGUF file. Hyperparameters and
 * vocabulary go in as metadata, then each weight matrix is allocated in a ggml context, filled and
 * registered under its name. Metadata and tensor shapes use the same constants, so a change of
 * size reaches both. The ggml context has to live until the file is written, because the GGUF
 * context refers to the tensor data rather than copying it.
 */
#include "ai/support/tiny_model.hpp"

#include <ggml.h>
#include <gguf.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvo::test {

namespace {

constexpr std::int64_t EMBEDDING = 16;
// Must divide EMBEDDING evenly: 16 / 2 gives 8 dimensions per head, which is also the rope
// dimension count.
constexpr std::int64_t HEADS = 2;
constexpr std::int64_t FEED_FORWARD = 32;
constexpr std::int64_t SPECIAL_TOKENS = 3;  // <unk>, <s>, </s>
// The byte tokens follow the special ones, so byte b has id 3 + b: 'A' (65) is token 68.
constexpr std::int64_t VOCABULARY = SPECIAL_TOKENS + 256;

// Token types of the GGUF vocabulary.
constexpr std::int32_t TYPE_UNKNOWN = 2;
constexpr std::int32_t TYPE_CONTROL = 3;
constexpr std::int32_t TYPE_BYTE = 6;

// Frees the C handle on every way out, also when the final write throws.
struct GgufDeleter {
  void operator()(gguf_context* context) const { gguf_free(context); }
};
struct GgmlDeleter {
  void operator()(ggml_context* context) const { ggml_free(context); }
};

void write_vocabulary(gguf_context* gguf) {
  std::vector<std::string> names = {"<unk>", "<s>", "</s>"};
  std::vector<std::int32_t> types = {TYPE_UNKNOWN, TYPE_CONTROL, TYPE_CONTROL};
  constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                        '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  for (unsigned byte = 0; byte < 256; ++byte) {
    // The high and low four bits each pick a digit: byte 74 gives 4 and 10, so "<0x4A>".
    names.push_back(std::string("<0x") + hex[byte >> 4U] + hex[byte & 15U] + ">");
    types.push_back(TYPE_BYTE);
  }
  // Holds pointers into names, so it is filled only once names has stopped growing; a reallocation
  // would leave them dangling.
  std::vector<const char*> texts;
  for (const std::string& name : names)
    texts.push_back(name.c_str());
  const std::vector<float> scores(names.size(), 0.0F);

  gguf_set_val_str(gguf, "tokenizer.ggml.model", "llama");
  gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", texts.data(), texts.size());
  gguf_set_arr_data(gguf, "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, scores.data(), scores.size());
  gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types.data(), types.size());
  // These ids are positions in names and must follow its order.
  gguf_set_val_u32(gguf, "tokenizer.ggml.unknown_token_id", 0);
  gguf_set_val_u32(gguf, "tokenizer.ggml.bos_token_id", 1);
  gguf_set_val_u32(gguf, "tokenizer.ggml.eos_token_id", 2);
  gguf_set_val_bool(gguf, "tokenizer.ggml.add_bos_token", true);
}

void write_hyperparameters(gguf_context* gguf) {
  gguf_set_val_str(gguf, "general.architecture", "llama");
  gguf_set_val_str(gguf, "general.name", "kelvo-tiny-test");
  gguf_set_val_u32(gguf, "llama.context_length", 2048);
  gguf_set_val_u32(gguf, "llama.embedding_length", EMBEDDING);
  gguf_set_val_u32(gguf, "llama.block_count", 1);
  gguf_set_val_u32(gguf, "llama.feed_forward_length", FEED_FORWARD);
  gguf_set_val_u32(gguf, "llama.attention.head_count", HEADS);
  // With as many key-value heads as query heads, the key and value matrices keep the full 16 x 16
  // shape.
  gguf_set_val_u32(gguf, "llama.attention.head_count_kv", HEADS);
  gguf_set_val_u32(gguf, "llama.rope.dimension_count", EMBEDDING / HEADS);
  gguf_set_val_f32(gguf, "llama.attention.layer_norm_rms_epsilon", 1e-5F);
  gguf_set_val_u32(gguf, "llama.vocab_size", VOCABULARY);
}

}  // namespace

void write_tiny_llama_model(const std::filesystem::path& path,
                            std::optional<unsigned char> always_byte) {
  std::unique_ptr<gguf_context, GgufDeleter> gguf(gguf_init_empty());
  write_hyperparameters(gguf.get());
  write_vocabulary(gguf.get());

  ggml_init_params params{};
  // The weights come to 10,896 floats, or 43,584 bytes, so 1 MiB leaves ample room for them and
  // the tensor headers.
  params.mem_size = std::size_t{1} << 20U;
  params.mem_buffer = nullptr;
  params.no_alloc = false;
  std::unique_ptr<ggml_context, GgmlDeleter> tensors(ggml_init(params));

  // All random weights come from this one generator in the order of the add calls, so moving a
  // call or changing a shape alters the values after it.
  std::mt19937 random(20240611U);
  std::normal_distribution<float> normal(0.0F, 0.5F);
  const bool constant = always_byte.has_value();
  const std::int64_t favoured = constant ? SPECIAL_TOKENS + *always_byte : -1;

  // fill(row, column) gives each value of a [columns x rows] matrix.
  auto add = [&](const char* name, std::int64_t columns, std::int64_t rows, auto fill) {
    // ggml takes the dimension that varies fastest first, hence columns before rows, which matches
    // the row-by-row index below.
    ggml_tensor* tensor = rows == 1
                              ? ggml_new_tensor_1d(tensors.get(), GGML_TYPE_F32, columns)
                              : ggml_new_tensor_2d(tensors.get(), GGML_TYPE_F32, columns, rows);
    ggml_set_name(tensor, name);
    auto* data = static_cast<float*>(tensor->data);
    for (std::int64_t row = 0; row < rows; ++row)
      for (std::int64_t column = 0; column < columns; ++column)
        data[row * columns + column] = fill(row, column);
    gguf_add_tensor(gguf.get(), tensor);
  };
  auto ones = [](std::int64_t, std::int64_t) { return 1.0F; };
  // Zero weights make the block add nothing to its input, so the embedding reaches the output norm
  // unchanged.
  auto weights = [&](std::int64_t, std::int64_t) { return constant ? 0.0F : normal(random); };

  add("token_embd.weight", EMBEDDING, VOCABULARY,
      [&](std::int64_t, std::int64_t) { return constant ? 1.0F : normal(random); });
  add("output_norm.weight", EMBEDDING, 1, ones);
  // The normalised all-ones vector gives the favoured row a score of about 16 x 1 = 16 and every
  // other row 0, whatever the prompt was.
  add("output.weight", EMBEDDING, VOCABULARY, [&](std::int64_t row, std::int64_t) {
    if (constant)
      return row == favoured ? 1.0F : 0.0F;
    return normal(random);
  });
  add("blk.0.attn_norm.weight", EMBEDDING, 1, ones);
  add("blk.0.attn_q.weight", EMBEDDING, EMBEDDING, weights);
  add("blk.0.attn_k.weight", EMBEDDING, EMBEDDING, weights);
  add("blk.0.attn_v.weight", EMBEDDING, EMBEDDING, weights);
  add("blk.0.attn_output.weight", EMBEDDING, EMBEDDING, weights);
  add("blk.0.ffn_norm.weight", EMBEDDING, 1, ones);
  add("blk.0.ffn_gate.weight", EMBEDDING, FEED_FORWARD, weights);
  add("blk.0.ffn_up.weight", EMBEDDING, FEED_FORWARD, weights);
  add("blk.0.ffn_down.weight", FEED_FORWARD, EMBEDDING, weights);

  // The false argument asks for the tensor data as well as the metadata.
  if (!gguf_write_to_file(gguf.get(), path.string().c_str(), false))
    throw std::runtime_error("could not write the test model " + path.string());
}

}  // namespace kelvo::test
