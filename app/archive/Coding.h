// The coding interface of objects stored in keyed archives (project files), and the value types
// that archives carry besides objects.
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>

class KeyedArchiver;
class KeyedUnarchiver;

// An object that writes itself into a keyed archive and reads itself back.
//
// Writing: encodeWithCoder() writes the object's keys; a subclass calls its base class's
// encodeWithCoder() first, then writes its own keys.
// Reading: the unarchiver makes the object with its plain constructor and then calls
// initWithCoder(), which applies the stored keys in the same order (base class first).
//
// archiveClassNames() lists the class and its bases, most derived first, as the archive records
// them ("PTLineBlock", "PTCurveBlock", "PTBlock", "NSView", "NSResponder", "NSObject"); the first
// name is the one a registry must know to make the object again.
class Coding {
public:
    virtual ~Coding() = default;
    virtual QStringList archiveClassNames() const = 0;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
    virtual void initWithCoder(KeyedUnarchiver& coder) = 0;
};

// A colour in the calibrated RGB space with alpha, components from 0 to 1.
struct ArchiveColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const ArchiveColor&, const ArchiveColor&) = default;
};

// Why an archive could not be read. The text says what is wrong in words a user can act on; the
// caller adds the file's name.
class KeyedArchiveError : public std::runtime_error {
public:
    explicit KeyedArchiveError(const QString& reason) : std::runtime_error(reason.toStdString()) {}
    QString reason() const { return QString::fromStdString(what()); }
};
