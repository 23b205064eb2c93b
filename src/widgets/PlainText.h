#pragma once

class QMessageBox;

namespace Vorel {

// File names, tags, tool output and server messages are outside text: a name such as
// `<h1>Your disk is failing <a href=…>Repair…` must show as those characters, never as
// markup or a link. QMessageBox guesses rich text from a tag before the first line
// break, and its informative label is made later with that guess and links opening.

// Every label of `box`, those it makes later (the informative text) included, shows its
// text as plain text.
void usePlainText(QMessageBox &box);

} // namespace Vorel
