#pragma once

// What the Tune tab's components need of the tab that owns them: the wavelength the operator
// chose goes to current_wavelength, which applies it to the laser.
class TuneOwner {
public:
    virtual ~TuneOwner() = default;
    virtual double current_wavelength() const = 0;
    virtual void set_current_wavelength(double wavelength) = 0;

protected:
    TuneOwner() = default;
};

// A component of the Tune tab: it keeps a reference to the tab and has a wavelength (nm) that
// the tab writes after each change of its current wavelength.
class TuneComponent {
public:
    virtual ~TuneComponent() = default;

    TuneOwner& tune_widget() const { return *tune_widget_; }

    virtual double wavelength() const = 0;
    virtual void set_wavelength(double wavelength) = 0;

protected:
    explicit TuneComponent(TuneOwner& tune_widget) : tune_widget_(&tune_widget) {}

private:
    TuneOwner* tune_widget_;
};
