#pragma once
// What was made of the latest revision of an ontology, kept for the
// questions that follow about the same content. Each front-door call has a
// session of its own, so the session cannot hold it; the content's identity
// (its revision and the stores it shares) can.
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "core/env.hpp"
#include "core/ontology.hpp"
#include "facade/error.hpp"

namespace kavrendil::facade {

inline bool same_content(const core::CoreOntology& a, const core::CoreOntology& b) {
  return a.revision() == b.revision() && a.shares_axiom_store_with(b) && a.shares_dl_store_with(b) &&
         a.shares_entity_registry_with(b) && a.shares_iri_pool_with(b);
}

// One entry: the latest content asked about. Made outside the lock; a
// failed run keeps nothing.
template <class T, class E = FacadeError>
class KeptForContent {
 public:
  template <class Make>
  std::expected<std::shared_ptr<const T>, E> get(const core::CoreOntology& ontology, Make&& make) {
    // KAVRENDIL_NO_REUSE: every call runs afresh, as without this.
    if (core::env_flag("KAVRENDIL_NO_REUSE")) return make();
    {
      std::lock_guard lock(mutex_);
      if (entry_ && same_content(entry_->source, ontology)) return entry_->result;
    }
    std::expected<std::shared_ptr<const T>, E> made = make();
    if (made) {
      std::lock_guard lock(mutex_);
      entry_ = Entry{ontology, *made};
    }
    return made;
  }

 private:
  struct Entry {
    core::CoreOntology source;
    std::shared_ptr<const T> result;
  };
  std::mutex mutex_;
  std::optional<Entry> entry_;
};

}  // namespace kavrendil::facade
