// The ticked entries of a listing: one flag per entry, so that ticking all of 100,000 entries is
// a single fill instead of 100,000 insertions.

const POSITION = Symbol('position');

export class Selection {
  constructor() {
    this.reset([]);
  }

  // A new listing; entries named in keep stay ticked.
  reset(entries, keep = null) {
    this.list = entries;
    this.flags = new Uint8Array(entries.length);
    this.count = 0;
    entries.forEach((entry, index) => {
      entry[POSITION] = index;
      if (keep?.has(entry.name)) {
        this.flags[index] = 1;
        this.count += 1;
      }
    });
  }

  get size() {
    return this.count;
  }

  has(entry) {
    return this.list[entry[POSITION]] === entry && this.flags[entry[POSITION]] === 1;
  }

  set(entry, ticked) {
    if (this.list[entry[POSITION]] !== entry || this.has(entry) === ticked) return;
    this.flags[entry[POSITION]] = ticked ? 1 : 0;
    this.count += ticked ? 1 : -1;
  }

  // Ticks or clears every entry of some (all of the listing when some is the whole of it).
  setAll(some, ticked) {
    if (some.length === this.list.length) {
      this.flags.fill(ticked ? 1 : 0);
      this.count = ticked ? this.list.length : 0;
      return;
    }
    for (const entry of some) this.set(entry, ticked);
  }

  clear() {
    this.setAll(this.list, false);
  }

  entries() {
    if (this.count === 0) return [];
    return this.list.filter((entry, index) => this.flags[index] === 1);
  }

  names() {
    return new Set(this.entries().map((entry) => entry.name));
  }
}
