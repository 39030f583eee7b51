// A slide as the front-end keeps it: the lead and the vignette.
#pragma once

#include "sld_representation.h"
#include "zprt.h"

class SldSlide {
 public:
  SldSlide() {
    lead_.setType(SldRepresentation::lead);
    vignette_.setType(SldRepresentation::vignette);
  }

  // Checks the whole record, then rebuilds the lead and the vignette from it.
  // A record that fails the check changes nothing and answers false; a
  // build that fails part-way answers false and leaves the slide unusable
  // until the next create.
  bool create(const slide_record& record);
  bool isValid() const { return valid_; }

  const SldRepresentation& lead() const { return lead_; }
  const SldRepresentation& vignette() const { return vignette_; }

 private:
  SldRepresentation lead_;
  SldRepresentation vignette_;
  bool valid_ = false;
};
