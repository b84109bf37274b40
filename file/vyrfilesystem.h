// Opens and creates disk files by name and hands them to the caller, who ends them with Release.
#pragma once

#include "file/vyrfile.h"

class VyrFileSystem {
 public:
  VyrFileSystem() = default;

  virtual void Destroy();                       // deletes the object; files handed out stay
  virtual VyrFile* Create(const char* name);    // mode 0: created, or emptied when it exists
  virtual VyrFile* Open(const char* name);      // mode 1: an existing file, read only
  // (the remaining services follow in slot order)

 protected:
  virtual ~VyrFileSystem() = default;
};
